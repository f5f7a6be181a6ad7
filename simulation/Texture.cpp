#include "simulation/Texture.h"

Texture::Texture(Image&& picture) : Image(std::move(picture)) {}

Texture::~Texture() = default;
