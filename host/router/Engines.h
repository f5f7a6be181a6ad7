#pragma once

#include <cstddef>

class Image;

// The engine operations that the router and the players call, one virtual per
// operation: the players reach the engines only through this port. The
// program forwards them to its one Simu and one Request (FacadeEngines); the
// tests put a fake with controllable jobs in their place. Replies are
// written from reply[0] and bounded by replySize, terminator included.
class Engines {
public:
    virtual ~Engines() = default;

    // ---- simulation engine ----
    virtual float simuGetProgress() = 0;
    // `request` may be the reply buffer itself.
    virtual bool simuRequest(const char* request, char* reply, std::size_t replySize) = 0;
    virtual bool simuComputeHistory(bool next, char* reply, std::size_t replySize) = 0;
    // A click's render computed without recording it (Simu::preview), and
    // the request to stop one that runs (any thread).
    virtual bool simuPreview(const char* /*request*/, char* /*reply*/, std::size_t /*replySize*/) {
        return false;
    }
    virtual void simuCancelPreview() {}
    // Sets the shading ("natural" or "standard") and renders the session in it.
    virtual bool simuSetShading(const char* /*mode*/, char* /*reply*/, std::size_t /*replySize*/) {
        return false;
    }
    // Sets real size ("on" or "off") and renders the session in it.
    virtual bool simuSetRealSize(const char* /*mode*/, char* /*reply*/,
                                 std::size_t /*replySize*/) {
        return false;
    }
    // The quantities of the open room's materials ("simu quantities").
    virtual bool simuQuantities(const char* /*request*/, char* /*reply*/,
                                std::size_t /*replySize*/) {
        return false;
    }
    virtual bool simuSaveHistory(const char* saveRequest, char* reply, std::size_t replySize) = 0;
    virtual bool simuLoadHistory(const char* name, char* reply, std::size_t replySize,
                                 bool init) = 0;
    virtual void simuGetSimuList(const char* text, char* reply, std::size_t replySize) = 0;
    virtual void simuGetRoomList(const char* category, char* reply, std::size_t replySize) = 0;
    virtual bool simuDeleteHistory(const char* name, bool flag, char* reply,
                                   std::size_t replySize) = 0;
    // reply may be null: then nothing is written.
    virtual bool simuDeleteRoom(const char* room, char* reply, std::size_t replySize) = 0;
    virtual bool simuDeleteHistoryFromRoom(const char* room) = 0;
    // The picture of the last render, owned by the engine and valid until its
    // next call; null when it holds none.
    virtual const Image* simuGetRender() = 0;

    // ---- creation engine ----
    virtual float creaGetProgress() = 0;
    // The room name of a create request; null when it has none. The text
    // stays valid until the next call into the creation engine.
    virtual const char* creaGetCreateName(const char* requestText) = 0;
    virtual bool creaCreate(const char* requestText, int outputWidth, int outputHeight,
                            float factor) = 0;
    // Why the last creaCreate failed ("disk-full", "busy", "name", "photo",
    // "refused", "cancelled", "read-only" or "failed"); empty after a success.
    virtual const char* creaCreateFailure() = 0;
    virtual bool creaSave(const char* documentText) = 0;
    // Why the last creaSave that returned false failed: "name", "refused",
    // "busy", "disk-full", "read-only" or "failed".
    virtual const char* creaSaveFailure() { return "failed"; }
    virtual void creaGetCreaList(const char* open, char* reply, std::size_t replySize) = 0;
    virtual bool creaCreateThumb(const char* requestText, int width, int height, char* reply,
                                 std::size_t replySize) = 0;
    virtual bool creaCopyPicture(const char* picturePath) = 0;
    virtual bool creaDeleteProject(const char* name) = 0;
    virtual bool creaClearCurrentProject() = 0;
    virtual bool creaGetCopyrightAccepted() = 0;
    virtual bool creaSetCopyrightAccepted() = 0;
    // Sets the scale of a room of the data directory from a length on its
    // picture ("crea setLength"): the reply "<length value=\"true\" scale=\"metres\" />"
    // or "<length value=\"false\" reason=\"R\" />".
    virtual bool creaSetLength(const char* /*dataDirectory*/, const char* /*request*/,
                               char* /*reply*/, std::size_t /*replySize*/) {
        return false;
    }
    // Asks a running create to stop at its next step (the room is then not
    // written); from any thread, no effect on a later create.
    virtual void creaCancel() = 0;
};
