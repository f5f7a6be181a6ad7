#pragma once

// The engine libraries are built with hidden visibility; only the facades
// (`Request` in roomforge, `Simu` in roomstage) carry this mark.
#define ROOMTINT_EXPORT __attribute__((visibility("default")))
