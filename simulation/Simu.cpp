#include "simulation/Simu.h"

Simu::Simu() = default;
Simu::~Simu() = default;
