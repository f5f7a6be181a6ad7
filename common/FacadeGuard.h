#pragma once

// Nothing leaves an engine's facade as an exception: the host is not built to
// receive one. Each facade operation runs its body through catchAtTheEdge,
// which answers the operation's failure value when the body throws.

template <class Result, class Body>
Result catchAtTheEdge(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// For operations without an answer: a body that throws has simply ended.
template <class Body>
void catchAtTheEdge(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}
