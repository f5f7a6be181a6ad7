#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Export.h"
#include "simulation/Srecord.h"

class FloatArray;
class Image;
class Layer;
class Texture;
class XMLObject;

// The simulation engine's facade: one session (the loaded room, its surfaces
// with their materials, the undo/redo history of clicks, the composed render)
// and a progress figure that another thread may poll.
//
// Replies are XML fragments written from reply[0]; replySize bounds them
// (terminator included) and a reply that would not fit is not written.
// No exception leaves this class.
class ROOMTINT_EXPORT Simu {
public:
    Simu();
    Simu(const char* simuDirectory, const char* dataDirectory, const char* textureDirectory,
         const char* workDirectory);
    ~Simu();
    Simu(const Simu&) = delete;
    Simu& operator=(const Simu&) = delete;

    // Sets the four directories (stored without a trailing separator).
    void init(const char* simuDirectory, const char* dataDirectory, const char* textureDirectory,
              const char* workDirectory);

    // ---- operations called by the host ----
    // Material request ("render-packet"); requestText may be the reply buffer itself.
    bool request(const char* requestText, char* reply, std::size_t replySize);
    // One history step forward (next) or back, then a render.
    bool computeHistory(bool next, char* reply, std::size_t replySize);
    bool saveHistory(const char* saveRequest, char* reply, std::size_t replySize);
    bool loadHistory(const char* name, char* reply, std::size_t replySize, bool init);
    void getSimuList(const char* text, char* reply, std::size_t replySize);
    void getRoomList(const char* category, char* reply, std::size_t replySize);
    bool deleteHistory(const char* name, bool flag, char* reply, std::size_t replySize);
    // reply may be null: then nothing is written.
    bool deleteRoom(const char* room, char* reply, std::size_t replySize);
    bool deleteHistoryFromRoom(const char* room);
    // Folds the "pack_" files of the texture directory into "textures.xml".
    bool createTextureXML();

    float getProgress();
    void setProgress(float value);
    void addProgress(float delta);

    // The last composed render (3 channels), read-only; none when no room is loaded.
    const Image* getRender() const { return render.get(); }

    // ---- operations used inside the engine (public for the tests) ----
    void clear();
    bool reinit();
    bool loadRoomBackground();
    bool loadRoomShadowMap();
    bool loadRoomExcludeMask();
    bool loadRoomColorRamp();
    bool loadGroups();
    Layer* getLayer(int number) const;
    int getSurfaceNum(int x, int y, const char* material) const;
    bool getGroupSurfaces(int number, std::vector<int>& out) const;
    bool computeLayer(Image& target, const Image& mask, const FloatArray* map,
                      const std::string& material, float clickU, float clickV, float angle);
    bool combineLayers();
    bool computeRender(const std::vector<Srecord>& visible,
                       const std::vector<std::vector<Srecord>>& changes, char* reply,
                       std::size_t replySize);
    bool addHistory(int x, int y, float angle, const char* material, int& surface);
    bool getHistory(std::vector<Srecord>* visible, std::vector<std::vector<Srecord>>* changes);
    // A new texture for a material reference (paint or picture), or none.
    std::unique_ptr<Texture> loadTexture(const char* reference, bool flag);
    void buildTextureXML(XMLObject& target, const XMLObject& source);
    bool listDir(const char* directory, const char* pattern, std::vector<std::string>& out);
    bool deleteDir(const char* path);

    // ---- session state ----
    std::string roomName;  // at most 1,023 bytes
    std::unique_ptr<Image> shadowMap;
    std::unique_ptr<Image> shadowMapOriginal;
    std::unique_ptr<Image> excludeMask;
    std::unique_ptr<Image> background;
    std::unique_ptr<Image> backgroundOriginal;
    std::unique_ptr<Image> colorRamp;
    std::unique_ptr<Image> render;
    std::vector<std::unique_ptr<Layer>> layers;
    std::vector<std::vector<int>> groups;
    std::vector<std::unique_ptr<Image>> groupShadowMaps;
    std::vector<std::unique_ptr<Image>> groupBackgrounds;
    int historyPosition = 0;
    std::vector<Srecord> history;
    bool needsReinit = false;
    int roomWidth = 0;
    int roomHeight = 0;
    float loadShare = 0.0f;
    float renderShare = 100.0f;
    int renderWork = 0;
    std::string simuDirectory;
    std::string dataDirectory;
    std::string textureDirectory;
    std::string workDirectory;

private:
    float progress = 0.0f;
    std::mutex progressMutex;
};
