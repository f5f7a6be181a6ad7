/*
 * Binds the Engines port to a real Simu and Request. It holds only references, so it owns neither
 * and both must outlive it. Because its members are references, it cannot be re-pointed at other
 * engines, and its copy assignment is implicitly deleted.
 */
#pragma once

#include "host/router/Engines.h"

// Forward declarations are enough because only references are stored; the .cpp includes the full
// headers.
class Request;
class Simu;

// The router's engine calls forwarded to the process's one Simu and one
// Request, which outlive this object.
class FacadeEngines final : public Engines {
public:
    // Binds both references for the object's whole life; nothing is checked or started here.
    FacadeEngines(Simu& simu, Request& request) : simu(simu), request(request) {}

    float simuGetProgress() override;
    bool simuRequest(const char* requestText, char* reply, std::size_t replySize) override;
    bool simuComputeHistory(bool next, char* reply, std::size_t replySize) override;
    // These overrides replace the port's defaults, which return false, so preview, shading, real
    // size and quantities reach Simu.
    bool simuPreview(const char* requestText, char* reply, std::size_t replySize) override;
    void simuCancelPreview() override;
    bool simuSetShading(const char* mode, char* reply, std::size_t replySize) override;
    bool simuSetRealSize(const char* mode, char* reply, std::size_t replySize) override;
    bool simuQuantities(const char* request, char* reply, std::size_t replySize) override;
    bool simuSaveHistory(const char* saveRequest, char* reply, std::size_t replySize) override;
    bool simuLoadHistory(const char* name, char* reply, std::size_t replySize, bool init) override;
    void simuGetSimuList(const char* text, char* reply, std::size_t replySize) override;
    void simuGetRoomList(const char* category, char* reply, std::size_t replySize) override;
    bool simuDeleteHistory(const char* name, bool flag, char* reply,
                           std::size_t replySize) override;
    bool simuDeleteRoom(const char* room, char* reply, std::size_t replySize) override;
    bool simuDeleteHistoryFromRoom(const char* room) override;
    const Image* simuGetRender() override;

    float creaGetProgress() override;
    const char* creaGetCreateName(const char* requestText) override;
    bool creaCreate(const char* requestText, int outputWidth, int outputHeight,
                    float factor) override;
    const char* creaCreateFailure() override;
    bool creaSave(const char* documentText) override;
    // Replaces the port's fixed "failed".
    const char* creaSaveFailure() override;
    void creaGetCreaList(const char* open, char* reply, std::size_t replySize) override;
    bool creaCreateThumb(const char* requestText, int width, int height, char* reply,
                         std::size_t replySize) override;
    bool creaCopyPicture(const char* picturePath) override;
    bool creaDeleteProject(const char* name) override;
    bool creaClearCurrentProject() override;
    bool creaGetCopyrightAccepted() override;
    bool creaSetCopyrightAccepted() override;
    void creaCancel() override;
    // Overrides the default that returns false; the data directory comes from the caller on each
    // call and is not stored.
    bool creaSetLength(const char* dataDirectory, const char* request, char* reply,
                       std::size_t replySize) override;

private:
    Simu& simu;
    Request& request;
};
