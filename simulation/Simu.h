#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Export.h"
#include "common/RoomGeometry.h"
#include "simulation/Quantities.h"
#include "simulation/Srecord.h"

class FloatArray;
class Image;
class Layer;
struct HeldPreview;
struct LoadedRoom;
struct RenderPacket;
class Texture;
class TextureCache;
class XMLObject;

// The simulation engine's facade: one session (the loaded room, its surfaces
// with their materials, the undo/redo history of clicks, the composed render)
// and a progress figure that another thread may poll.
//
// Replies are XML fragments written from reply[0]; replySize bounds them
// (terminator included) and a reply that would not fit is not written.
// No exception leaves this class.
//
// The library exports only the operations the host calls (marked
// ROOMTINT_EXPORT). The session state and the engine's internal steps are
// protected: the engine's files use them, and its tests and benchmarks reach
// them through SimuAccess (simulation/SimuAccess.h), which is not shipped.
class Simu {
public:
    // An engine without directories; init gives them.
    ROOMTINT_EXPORT Simu();
    // An engine with its four directories (as init).
    ROOMTINT_EXPORT Simu(const char* simuDirectory, const char* dataDirectory,
                         const char* textureDirectory, const char* workDirectory);
    // Ends the session; the directories and files stay.
    ROOMTINT_EXPORT ~Simu();
    Simu(const Simu&) = delete;
    Simu& operator=(const Simu&) = delete;

    // Sets the saved-simulation, room-data, texture and work directories
    // (stored without a trailing separator).
    ROOMTINT_EXPORT void init(const char* simuDirectory, const char* dataDirectory,
                              const char* textureDirectory, const char* workDirectory);

    // ---- operations called by the host ----
    // Applies the material of a "render-packet" request at its click and
    // renders; requestText may be the reply buffer itself.
    ROOMTINT_EXPORT bool request(const char* requestText, char* reply, std::size_t replySize);
    // Renders the material of a "render-packet" request at its click as a
    // click would, into "preview.jpg" of the work directory, and answers
    // "<preview name=\"PATH\" />" (or a click's refusal), without recording
    // anything: the history, the render and "render.jpg" stay as they were.
    // A click with the same request that comes next takes what it holds.
    ROOMTINT_EXPORT bool preview(const char* requestText, char* reply, std::size_t replySize);
    // Asks a preview that runs to stop at its next step (it then answers
    // nothing and changes nothing); from any thread.
    ROOMTINT_EXPORT void cancelPreview();
    // One history step forward (next) or back, then a render.
    ROOMTINT_EXPORT bool computeHistory(bool next, char* reply, std::size_t replySize);
    // Saves the session as a named simulation (file, picture and thumbnail).
    ROOMTINT_EXPORT bool saveHistory(const char* saveRequest, char* reply, std::size_t replySize);
    // Loads a saved simulation (or, with init, a room's preset history) and renders it.
    ROOMTINT_EXPORT bool loadHistory(const char* name, char* reply, std::size_t replySize,
                                     bool init);
    // Replies the list of saved simulations, text kept as the "open" attribute.
    ROOMTINT_EXPORT void getSimuList(const char* text, char* reply, std::size_t replySize);
    // Replies the list of rooms of a category ("custom" for created rooms).
    ROOMTINT_EXPORT void getRoomList(const char* category, char* reply, std::size_t replySize);
    // Deletes a saved simulation's files; flag is unused.
    ROOMTINT_EXPORT bool deleteHistory(const char* name, bool flag, char* reply,
                                       std::size_t replySize);
    // Deletes a room's directory and its simulations; reply may be null: then
    // nothing is written.
    ROOMTINT_EXPORT bool deleteRoom(const char* room, char* reply, std::size_t replySize);
    // Deletes every saved simulation made on the room.
    ROOMTINT_EXPORT bool deleteHistoryFromRoom(const char* room);
    // Folds the "pack_" files of the texture directory into "textures.xml".
    ROOMTINT_EXPORT bool createTextureXML();
    // The progress of the job running, 0 to 100; any thread may ask.
    ROOMTINT_EXPORT float getProgress();
    // Sets the shading of the renders, "natural" (the room's light from its
    // shading field) or "standard" (the shadow map); with a room loaded,
    // answers a render of the session in that light. False for another word.
    ROOMTINT_EXPORT bool setShading(const char* mode, char* reply, std::size_t replySize);
    // Whether renders are in natural light.
    bool naturalShading() const { return naturalLight; }
    // "on" lays textures at their real size where the room has a scale and
    // the catalogue gives the texture's size, "off" at the catalogue's scale
    // (SimuRealSize.cpp); with a room loaded, answers a render of the session.
    ROOMTINT_EXPORT bool setRealSize(const char* mode, char* reply, std::size_t replySize);
    bool realSizeOn() const { return realSize; }
    // The quantities of the loaded room (or of the room the request names)
    // for the session's materials: "<quantities>JSON</quantities>" (the JSON
    // escaped as XML text) or "<quantities error=\"...\" />".
    ROOMTINT_EXPORT bool quantities(const char* request, char* reply, std::size_t replySize);

    // The last composed render (3 channels), read-only; none when no room is loaded.
    const Image* getRender() const { return render.get(); }

protected:
    // ---- internal steps (their full contracts stand at their definitions) ----
    // Sets the progress figure / adds to it, under its lock.
    void setProgress(float value);
    void addProgress(float delta);
    // Empties the session: no room, layers, groups, history or render.
    void clear();
    // Loads the room named by roomName (SimuRoom.cpp); false leaves the session cleared.
    bool reinit();
    // Read the room's photo, shadow map, exclusion mask, colour ramp and groups.
    bool loadRoomBackground();
    bool loadRoomShadowMap();
    bool loadRoomExcludeMask();
    bool loadRoomColorRamp();
    bool loadGroups();
    // After the photo: every layer's mask and map, then those pictures and
    // the groups, as reinit loads them; false at the first refusal.
    bool loadRoomPictures(const std::string& room);
    // The layer of a surface number; none when the room has no such surface.
    Layer* getLayer(int number) const;
    // The surface under photo pixel (x, y) for the material; negative when none fits.
    int getSurfaceNum(int x, int y, const char* material) const;
    // Appends the surfaces of the group holding number (or number alone); true.
    bool getGroupSurfaces(int number, std::vector<int>& out) const;
    // Lays the material onto one surface's slot image (SimuLayer.cpp).
    bool computeLayer(Image& target, const Image& mask, const FloatArray* map,
                      const std::string& material, float clickU, float clickV, float angle);
    // The map and click coordinates that lay a texture at its real size on
    // the layer's surface; none where the room's own map stands (SimuRealSize.cpp).
    std::unique_ptr<FloatArray> realSizeMap(const Layer& layer, const Srecord& record,
                                            float& clickU, float& clickV);
    // The natural-light field of the loaded room, built at its first use;
    // none in standard shading or when the room gives none.
    const std::vector<float>* naturalField();
    // Composes the layers over the photo with the shading into the render.
    bool combineLayers();
    // The steps of computeRender: the changes applied and composed in memory;
    // the render written as a JPEG file; the render reply naming it.
    bool applyChanges(const std::vector<std::vector<Srecord>>& changes);
    bool writeRenderFile(const std::string& path);
    bool writeRenderReply(const std::vector<Srecord>& visible, const std::string& path,
                          char* reply, std::size_t replySize);
    // Takes the held preview when the request equals it (SimuPreview.cpp):
    // true when it answered the request, with its result in `result`.
    bool commitPreview(const RenderPacket& request, char* reply, std::size_t replySize,
                       bool& result);
    // Exchanges everything loaded of the room with `other`.
    void swapLoadedRoom(LoadedRoom& other);
    // Applies the changes, composes, writes "render.jpg" and the render reply.
    bool computeRender(const std::vector<Srecord>& visible,
                       const std::vector<std::vector<Srecord>>& changes, char* reply,
                       std::size_t replySize);
    // Records a click after the history position; surface receives the surface under it.
    bool addHistory(int x, int y, float angle, const char* material, int& surface);
    // The visible clicks, and the change list of every layer, up to the position.
    bool getHistory(std::vector<Srecord>* visible, std::vector<std::vector<Srecord>>* changes);
    // A new texture for a material reference (paint or picture), or none.
    std::unique_ptr<Texture> loadTexture(const char* reference, bool flag);
    // The texture for a material reference as loadTexture reads it, kept
    // decoded between clicks while its files do not change; or none.
    std::shared_ptr<const Texture> textureFor(const std::string& reference);
    // Merges a texture pack's entries into the catalogue document.
    void buildTextureXML(XMLObject& target, const XMLObject& source);
    // Appends the base names of the directory's entries matching pattern, sorted; true.
    bool listDir(const char* directory, const char* pattern, std::vector<std::string>& out);
    // Removes a directory with everything in it, never following a link.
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
    bool naturalLight = false;      // kept across rooms; a loaded simulation sets it
    bool shadingChanged = false;    // the next composition covers the whole photo
    bool shadingFieldTried = false; // naturalField built (or failed) for this room
    std::vector<float> shadingField;
    float loadShare = 0.0f;
    float renderShare = 100.0f;
    int renderWork = 0;
    std::string simuDirectory;
    std::string dataDirectory;
    std::string textureDirectory;
    std::string workDirectory;

    // Grows with every change of the session; a held preview is taken only
    // while it has not grown since.
    unsigned long sessionStamp = 0;

private:
    std::unique_ptr<HeldPreview> heldPreview;
    std::atomic<unsigned> previewTicket{0};  // grows with every cancellation
    float progress = 0.0f;
    std::mutex progressMutex;
    std::unique_ptr<TextureCache> textures;
    // Real size: the switch (kept across rooms; a loaded simulation sets
    // it), the loaded room's geometry as last read and the catalogue's
    // sizes, read at their first use.
    bool realSize = true;
    std::optional<room_geometry::Geometry> roomGeometry;
    std::optional<MaterialCatalogue> materialFacts;
};
