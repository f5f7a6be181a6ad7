#include "creation/Request.h"

Request::Request() = default;
Request::~Request() = default;
