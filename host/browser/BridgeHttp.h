#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "host/browser/BrowserPlayer.h"
#include "host/browser/EventHub.h"

// The bridge's small pieces of HTTP: error answers, bounded bodies, the JSON
// of a command's answer and of an event, and the names a request may carry.

// Answers `status` with the body {"error": MESSAGE}.
void answerError(httplib::Response& res, int status, const std::string& message);

// Reads the body through `reader`, keeping at most `limit` bytes (the rest is
// read and dropped, so that the connection stays usable). False after an
// error answer: 413 for a body over the limit, 400 for a broken one.
bool readBody(const httplib::ContentReader& reader, httplib::Response& res, std::size_t limit,
              std::string& body);

// A page id: letters, digits, '-' and '_', at most 64 of them.
bool isPageId(const std::string& page);
// A file name of the page's directory: letters, digits, '-', '_' and dots,
// no leading dot, no "..", no directory part.
bool isPageFileName(const std::string& name);
// The content type of a file of the page by its ending; null for a kind the
// page does not serve.
const char* contentTypeOf(const std::string& name);

// A relative path of plain components (no empty, "." or ".." component, no
// backslash, no NUL), so no leading "/" either.
bool isPlainRelativePath(std::string_view path);
// The token of a page address "/s/TOKEN/..." (empty for any other path).
std::string_view pathToken(std::string_view path);
// The query parameters of `req` but "token", encoded anew ("" when none is left).
std::string queryWithoutToken(const httplib::Request& req);

// {"sets": [...] (, "actions": [...])}: the JSON of what a request set, without
// the closing brace, so that the caller may add members.
std::string replyJson(const PlayerReply& reply);
// One server-sent event; its data is one line of JSON.
std::string formatEvent(const EventHub::Event& event);
