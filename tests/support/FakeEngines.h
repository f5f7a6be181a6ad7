#pragma once

// The tests' engines: every operation of the router's port does nothing and
// answers false, 0, null or no reply (reply buffers left as they are). A test
// derives from it and overrides only the operations it looks at.

#include <cstddef>

#include "host/router/Engines.h"

namespace support {

class FakeEngines : public Engines {
public:
    float simuGetProgress() override { return 0.0f; }
    bool simuRequest(const char*, char*, std::size_t) override { return false; }
    bool simuComputeHistory(bool, char*, std::size_t) override { return false; }
    bool simuSaveHistory(const char*, char*, std::size_t) override { return false; }
    bool simuLoadHistory(const char*, char*, std::size_t, bool) override { return false; }
    void simuGetSimuList(const char*, char*, std::size_t) override {}
    void simuGetRoomList(const char*, char*, std::size_t) override {}
    bool simuDeleteHistory(const char*, bool, char*, std::size_t) override { return false; }
    bool simuDeleteRoom(const char*, char*, std::size_t) override { return false; }
    bool simuDeleteHistoryFromRoom(const char*) override { return false; }
    const Image* simuGetRender() override { return nullptr; }

    float creaGetProgress() override { return 0.0f; }
    const char* creaGetCreateName(const char*) override { return nullptr; }
    bool creaCreate(const char*, int, int, float) override { return false; }
    const char* creaCreateFailure() override { return "failed"; }
    bool creaSave(const char*) override { return false; }
    void creaGetCreaList(const char*, char*, std::size_t) override {}
    bool creaCreateThumb(const char*, int, int, char*, std::size_t) override { return false; }
    bool creaCopyPicture(const char*) override { return false; }
    bool creaDeleteProject(const char*) override { return false; }
    bool creaClearCurrentProject() override { return false; }
    bool creaGetCopyrightAccepted() override { return false; }
    bool creaSetCopyrightAccepted() override { return false; }
    void creaCancel() override {}
};

}  // namespace support
