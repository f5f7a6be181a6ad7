/*
 * Forwards each Engines operation, arguments and results unchanged, to the Simu or Request this
 * object holds by reference. Simulation calls go to simu and creation calls go to request.
 * creaSetLength is the one operation with its own work: it parses the length request, checks the
 * room name, and passes the geometry to setRoomLength on that room's directory under the data
 * directory. It then turns any refusal into a length reply. The forwarding keeps no state of its
 * own, so any order of calls or buffer rule comes from the engines themselves.
 */
#include "host/router/FacadeEngines.h"

#include <string>

#include "common/Message.h"
#include "common/NumberText.h"
#include "common/Reply.h"
#include "common/RoomLayout.h"
#include "common/XMLObject.h"
#include "common/XmlText.h"
#include "creation/Request.h"
#include "creation/SurfacePlanes.h"
#include "simulation/Simu.h"

float FacadeEngines::simuGetProgress() {
    return simu.getProgress();
}

bool FacadeEngines::simuRequest(const char* requestText, char* reply, std::size_t replySize) {
    return simu.request(requestText, reply, replySize);
}

bool FacadeEngines::simuComputeHistory(bool next, char* reply, std::size_t replySize) {
    return simu.computeHistory(next, reply, replySize);
}

// Overrides the default that returns false, so previews reach Simu::preview.
bool FacadeEngines::simuPreview(const char* requestText, char* reply, std::size_t replySize) {
    return simu.preview(requestText, reply, replySize);
}

// No lock is taken here, so calling this from another thread relies on Simu::cancelPreview alone.
void FacadeEngines::simuCancelPreview() {
    simu.cancelPreview();
}

bool FacadeEngines::simuSetShading(const char* mode, char* reply, std::size_t replySize) {
    return simu.setShading(mode, reply, replySize);
}

bool FacadeEngines::simuSetRealSize(const char* mode, char* reply, std::size_t replySize) {
    return simu.setRealSize(mode, reply, replySize);
}

bool FacadeEngines::simuQuantities(const char* request, char* reply, std::size_t replySize) {
    return simu.quantities(request, reply, replySize);
}

bool FacadeEngines::simuSaveHistory(const char* saveRequest, char* reply, std::size_t replySize) {
    return simu.saveHistory(saveRequest, reply, replySize);
}

bool FacadeEngines::simuLoadHistory(const char* name, char* reply, std::size_t replySize,
                                    bool init) {
    return simu.loadHistory(name, reply, replySize, init);
}

void FacadeEngines::simuGetSimuList(const char* text, char* reply, std::size_t replySize) {
    simu.getSimuList(text, reply, replySize);
}

void FacadeEngines::simuGetRoomList(const char* category, char* reply, std::size_t replySize) {
    simu.getRoomList(category, reply, replySize);
}

bool FacadeEngines::simuDeleteHistory(const char* name, bool flag, char* reply,
                                      std::size_t replySize) {
    return simu.deleteHistory(name, flag, reply, replySize);
}

bool FacadeEngines::simuDeleteRoom(const char* room, char* reply, std::size_t replySize) {
    return simu.deleteRoom(room, reply, replySize);
}

bool FacadeEngines::simuDeleteHistoryFromRoom(const char* room) {
    return simu.deleteHistoryFromRoom(room);
}

const Image* FacadeEngines::simuGetRender() {
    return simu.getRender();
}

float FacadeEngines::creaGetProgress() {
    return request.getProgress();
}

// The returned pointer belongs to request; its lifetime is whatever Request::getCreateName gives
// it.
const char* FacadeEngines::creaGetCreateName(const char* requestText) {
    return request.getCreateName(requestText);
}

bool FacadeEngines::creaCreate(const char* requestText, int outputWidth, int outputHeight,
                               float factor) {
    return request.create(requestText, outputWidth, outputHeight, factor);
}

const char* FacadeEngines::creaCreateFailure() {
    return request.getCreateFailure();
}

bool FacadeEngines::creaSave(const char* documentText) {
    return request.save(documentText);
}

// Replaces the port's fixed "failed" with the reason that request records for the last failed
// save.
const char* FacadeEngines::creaSaveFailure() {
    return request.saveFailure();
}

void FacadeEngines::creaGetCreaList(const char* open, char* reply, std::size_t replySize) {
    request.getCreaList(open, reply, replySize);
}

bool FacadeEngines::creaCreateThumb(const char* requestText, int width, int height, char* reply,
                                    std::size_t replySize) {
    return request.createThumb(requestText, width, height, reply, replySize);
}

bool FacadeEngines::creaCopyPicture(const char* picturePath) {
    return request.copyPicture(picturePath);
}

bool FacadeEngines::creaDeleteProject(const char* name) {
    return request.deleteProject(name);
}

bool FacadeEngines::creaClearCurrentProject() {
    return request.clearCurrentProject();
}

bool FacadeEngines::creaGetCopyrightAccepted() {
    return request.getCopyrightAccepted();
}

bool FacadeEngines::creaSetCopyrightAccepted() {
    return request.setCopyrightAccepted();
}

// Like simuCancelPreview, this only forwards; any thread safety is Request's.
void FacadeEngines::creaCancel() {
    request.cancel();
}

// The request <length room x1 y1 x2 y2 metres />, coordinates in the room
// picture's pixels. A room name that would leave the data directory is no room.
bool FacadeEngines::creaSetLength(const char* dataDirectory, const char* request, char* reply,
                                  std::size_t replySize) {
    // Every refusal writes the same reply shape with the given reason and returns false, so each
    // failure path below is one return.
    const auto refuse = [&](const char* reason) {
        writeReply(reply, replySize,
                   std::string("<length value=\"false\" reason=\"") + reason + "\" />");
        return false;
    };
    XMLObject document;
    // A null request and text that does not load as XML are both reported as the generic failure,
    // before any attribute is read.
    if (request == nullptr || !document.loadFromBuffer(request)) {
        return refuse(length_refusal::kFailed);
    }
    const std::string room = document.getAttribute("room");
    // The name is joined to the data directory, so it must stay one path element. For example,
    // "kitchen" passes, while "", ".", "..", "../x" and "a\\b" are refused with the room reason.
    if (room.empty() || room == "." || room == ".." || room.find('/') != std::string::npos ||
        room.find('\\') != std::string::npos) {
        return refuse(length_refusal::kRoom);
    }
    room_geometry::GivenLength length;
    length.x1 = readStandardDecimal(document.getAttribute("x1"));
    length.y1 = readStandardDecimal(document.getAttribute("y1"));
    length.x2 = readStandardDecimal(document.getAttribute("x2"));
    length.y2 = readStandardDecimal(document.getAttribute("y2"));
    length.metres = readStandardDecimal(document.getAttribute("metres"));
    double metresPerUnit = 0.0;
    std::string message;
    // A non-null result from setRoomLength means refusal. The human-readable message goes only to
    // stderr, prefixed with the room, while the reply carries just the short refusal code.
    const char* refusal = setRoomLength(room_layout::roomDirectory(dataDirectory, room), length,
                                        metresPerUnit, message);
    if (refusal != nullptr) {
        printLine(stderr, "crea setLength - Error - " + room + ": " + message + "\n");
        return refuse(refusal);
    }
    // The success reply does not depend on the computed scale; the result is whatever writeReply
    // returns for this text.
    return writeReply(reply, replySize, "<length value=\"true\" scale=\"metres\" />");
}
