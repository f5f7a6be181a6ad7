#include "simulation/Layer.h"

Layer::Layer(int num) : num(num) {}

Layer::~Layer() = default;
