#pragma once

#include "common/Export.h"

// The simulation engine's facade.
class ROOMTINT_EXPORT Simu {
public:
    Simu();
    ~Simu();
};
