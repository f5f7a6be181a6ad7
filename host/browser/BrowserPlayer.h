#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/router/Player.h"

class Dispatcher;
class EventHub;

// What one request to the bridge produced, in order: the variables set and
// the actions the page carries out for the host ("trace", "link", "quit").
struct PlayerReply {
    std::vector<std::pair<std::string, std::string>> sets;     // (variable, value)
    std::vector<std::pair<std::string, std::string>> actions;  // (action, text)
};

// The player as the browser bridge provides it. Every call comes from the
// dispatcher's thread. While a request is being answered its sets and actions
// go into that request's reply; every other set (a timer's) is published on
// the event stream as {"var": NAME, "value": VALUE}. The picture choice is a
// one-shot timer (id 1): when it fires, the event "choose-picture" asks the
// page to open its file picker, so two requests within the delay open one.
class BrowserPlayer final : public Player {
public:
    static constexpr int kPictureTimer = 1;

    // All objects outlive the player; onQuit runs on the dispatcher's thread.
    BrowserPlayer(Dispatcher& dispatcher, EventHub& hub, std::chrono::milliseconds pictureDelay,
                  std::function<void()> onQuit);

    // Sends what follows into `reply` (none: back to the event stream); with
    // `alsoPublish` the sets go to the event stream as well.
    void capture(PlayerReply* reply, bool alsoPublish = false);

    void setVariable(const char* name, const char* value) override;
    void quit() override;
    // Only http, https and mailto addresses go to the page; others are
    // dropped with the line "roomtint: link - Error - not opened: ADDRESS".
    void openLink(const char* address) override;
    void showTrace(const char* text) override;
    void choosePicture() override;

private:
    void act(const char* action, const std::string& text);

    Dispatcher& dispatcher;
    EventHub& hub;
    const std::chrono::milliseconds pictureDelay;
    const std::function<void()> onQuit;
    PlayerReply* reply = nullptr;
    bool alsoPublish = false;
};

// True for an address the page may open: "http://...", "https://..." or
// "mailto:..." (letter case of the scheme ignored).
bool isOpenableLink(const std::string& address);
