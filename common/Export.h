#pragma once

// The engine libraries are built with hidden visibility; only the facades
// (`Request` in roomforge, `Simu` in roomstage) carry this mark.
#define ROOMTINT_EXPORT __attribute__((visibility("default")))
// Members of an exported class that stay inside their library.
#define ROOMTINT_INTERNAL __attribute__((visibility("hidden")))
