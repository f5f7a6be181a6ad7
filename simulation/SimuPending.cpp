// Operations of Simu whose implementation has not landed yet. Each answers as
// an engine without a room would: no reply (or an empty list), false or none.
// Each block goes away when the real operation lands in its own file.
#include "simulation/Simu.h"

#include <string>

#include "common/Reply.h"
#include "simulation/Layer.h"
#include "simulation/Texture.h"

// not implemented yet: arrives with the material requests
bool Simu::request(const char*, char*, std::size_t) {
    return false;
}

// not implemented yet: arrives with the history and simulation files
bool Simu::computeHistory(bool, char*, std::size_t) {
    return false;
}

// not implemented yet: arrives with the history and simulation files
bool Simu::saveHistory(const char*, char*, std::size_t) {
    return false;
}

// not implemented yet: arrives with the history and simulation files
bool Simu::loadHistory(const char*, char*, std::size_t, bool) {
    return false;
}

// not implemented yet: arrives with the room and simulation catalogue
void Simu::getSimuList(const char* text, char* reply, std::size_t replySize) {
    writeReply(reply, replySize,
               std::string("<simuList open=\"") + (text ? text : "") + "\" ></simuList>");
}

// not implemented yet: arrives with the room and simulation catalogue
void Simu::getRoomList(const char* category, char* reply, std::size_t replySize) {
    const bool custom = category != nullptr && std::string(category) == "custom";
    writeReply(reply, replySize,
               std::string("<roomList custom=\"") + (custom ? "true" : "false") + "\"></roomList>");
}

// not implemented yet: arrives with the room and simulation catalogue
bool Simu::deleteHistory(const char*, bool, char*, std::size_t) {
    return false;
}

// not implemented yet: arrives with the room and simulation catalogue
bool Simu::deleteRoom(const char*, char* reply, std::size_t replySize) {
    writeReply(reply, replySize, "<room-deleted success=\"false\"/>");
    return false;
}

// not implemented yet: arrives with the room and simulation catalogue
bool Simu::deleteHistoryFromRoom(const char*) {
    return false;
}

// not implemented yet: arrives with the texture catalogue
bool Simu::createTextureXML() {
    return false;
}

// not implemented yet: arrives with room loading
bool Simu::reinit() {
    return false;
}

// not implemented yet: arrives with room loading
bool Simu::loadRoomBackground() {
    return false;
}

// not implemented yet: arrives with room loading
bool Simu::loadRoomShadowMap() {
    return false;
}

// not implemented yet: arrives with room loading
bool Simu::loadRoomExcludeMask() {
    return false;
}

// not implemented yet: arrives with room loading
bool Simu::loadRoomColorRamp() {
    return false;
}

// not implemented yet: arrives with room loading
bool Simu::loadGroups() {
    return false;
}

// not implemented yet: arrives with room loading
Layer* Simu::getLayer(int) const {
    return nullptr;
}

// not implemented yet: arrives with room loading
int Simu::getSurfaceNum(int, int, const char*) const {
    return -1;
}

// not implemented yet: arrives with room loading
bool Simu::getGroupSurfaces(int, std::vector<int>&) const {
    return false;
}

// not implemented yet: arrives with the render
bool Simu::combineLayers() {
    return false;
}

// not implemented yet: arrives with the render
bool Simu::computeRender(const std::vector<Srecord>&, const std::vector<std::vector<Srecord>>&,
                         char*, std::size_t) {
    return false;
}

// not implemented yet: arrives with the history and simulation files
bool Simu::addHistory(int, int, float, const char*, int& surface) {
    surface = -1;
    return false;
}

// not implemented yet: arrives with the history and simulation files
bool Simu::getHistory(std::vector<Srecord>*, std::vector<std::vector<Srecord>>*) {
    return false;
}

// not implemented yet: arrives with the texture catalogue
void Simu::buildTextureXML(XMLObject&, const XMLObject&) {}

// not implemented yet: arrives with the room and simulation catalogue
bool Simu::listDir(const char*, const char*, std::vector<std::string>&) {
    return false;
}

// not implemented yet: arrives with the room and simulation catalogue
bool Simu::deleteDir(const char*) {
    return false;
}
