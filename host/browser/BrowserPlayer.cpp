/*
 * BrowserPlayer routes each player call to one of two places: while capture has set a reply, sets
 * and actions are appended to it, and otherwise they are published on the event hub as JSON.
 * openLink passes only addresses that isOpenableLink accepts, and choosePicture publishes its
 * event later through a dispatcher timer.
 */
#include "host/browser/BrowserPlayer.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "host/router/Dispatcher.h"
#include "host/browser/EventHub.h"
#include "host/app/JsonLine.h"

BrowserPlayer::BrowserPlayer(Dispatcher& dispatcher, EventHub& hub,
                             std::chrono::milliseconds pictureDelay, std::function<void()> onQuit)
    : dispatcher(dispatcher), hub(hub), pictureDelay(pictureDelay), onQuit(std::move(onQuit)) {}

void BrowserPlayer::capture(PlayerReply* target, bool publish) {
    // The pointer is kept, not owned, so capture(nullptr) must follow before that reply goes away.
    reply = target;
    alsoPublish = publish;
}

void BrowserPlayer::setVariable(const char* name, const char* value) {
    if (reply != nullptr) {
        reply->sets.emplace_back(name, value);
    }
    // With no reply the set goes only to the hub; with a reply it also goes there when alsoPublish
    // is set.
    if (reply == nullptr || alsoPublish) {
        hub.publish({"", formatVariableLine(name, value)});
    }
}

void BrowserPlayer::quit() {
    act("quit", "");
    // The quit action is recorded first, so it is already in the reply when onQuit runs.
    if (onQuit) {
        onQuit();
    }
}

void BrowserPlayer::openLink(const char* address) {
    if (!isOpenableLink(address)) {
        std::fputs((std::string("roomtint: link - Error - not opened: ") + address + "\n").c_str(),
                   stderr);
        return;
    }
    act("link", address);
}

void BrowserPlayer::showTrace(const char* text) {
    act("trace", text);
}

void BrowserPlayer::choosePicture() {
    dispatcher.startTimer(kPictureTimer, pictureDelay, [this] {
        hub.publish({"choose-picture", "{}"});
    });
}

// An action outside a request (none happens today) goes to the event stream.
void BrowserPlayer::act(const char* action, const std::string& text) {
    if (reply != nullptr) {
        reply->actions.emplace_back(action, text);
        return;
    }
    hub.publish({action, "{\"text\": " + encodeJsonString(text) + "}"});
}

bool isOpenableLink(const std::string& address) {
    std::string scheme;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        if (c == ':') {
            const bool hierarchical = address.compare(i + 1, 2, "//") == 0;
            return ((scheme == "http" || scheme == "https") && hierarchical) || scheme == "mailto";
        }
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            return false;
        }
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return false;
}
