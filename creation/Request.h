#pragma once

#include "common/Export.h"

// The creation engine's facade.
class ROOMTINT_EXPORT Request {
public:
    Request();
    ~Request();
};
