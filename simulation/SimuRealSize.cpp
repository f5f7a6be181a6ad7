/*
 * Handles the real-size switch and its re-render, builds the per-pixel texture coordinates that
 * lay a material at its catalogue size on a surface's plane, and answers a room's surface measures
 * and material quantities as JSON inside a "quantities" element. The three share the session's
 * realSize flag, the room geometry kept in roomGeometry, and the material catalogue in
 * materialFacts, which is read from textures.xml the first time either realSizeMap or quantities
 * needs it and kept after. Where the session's room is concerned, a pending reinit runs before
 * getHistory is read, so history and layers match the loaded room.
 */
#include "simulation/Simu.h"

// Rooms in metres: textures laid at their real size where the room has a
// scale (common/RoomGeometry.h) and the catalogue gives the texture's size
// (simulation/Quantities.h), and the quantities a room's materials take.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/FacadeGuard.h"
#include "common/Files.h"
#include "common/FloatArray.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/Message.h"
#include "common/NumberText.h"
#include "common/Reply.h"
#include "common/RoomLayout.h"
#include "common/XMLObject.h"
#include "common/XmlText.h"
#include "simulation/Layer.h"
#include "simulation/Texture.h"

namespace {

namespace rg = room_geometry;
using nlohmann::json;

// The only two words setRealSize accepts.
constexpr const char* kOn = "on";
constexpr const char* kOff = "off";
// Bounds the surface indices quantities scans for masks and fills with materials: 0 to 99.
constexpr int kMaxSurfaces = 100;

// A material counts as paint when its first character is a digit: "12" is paint, "oak" and "" are
// not.
bool isPaint(const std::string& material) {
    return !material.empty() && material[0] >= '0' && material[0] <= '9';
}

// The room's geometry, or none (a line when its file is bad).
std::optional<rg::Geometry> geometryOf(const std::string& roomDirectory) {
    // A reason is printed only when readGeometry gave one; a room without geometry and with an
    // empty reason stays silent.
    std::string why;
    std::optional<rg::Geometry> geometry = rg::readGeometry(roomDirectory, why);
    if (!geometry && !why.empty()) {
        printLine(stderr, "Simu - Error - " + why + ": the room has no scale\n");
    }
    return geometry;
}

// Rounds to the nearest multiple of step: 3.14159 with 0.01 gives 314.159, rounded to 314, so
// 3.14.
double rounded(double value, double step) { return std::round(value / step) * step; }

// No quantity gives a JSON null, so the field is still present in each surface's entry.
json quantityJson(const std::optional<Quantity>& quantity) {
    if (!quantity) {
        return nullptr;
    }
    return {{"amount", rounded(quantity->amount, 0.01)}, {"unit", quantity->unit}};
}

// The detail depends on the unit: litres give coats and cans, rolls give drops and drops per roll,
// and any other unit gives only the waste.
json detailJson(const std::optional<Quantity>& quantity) {
    if (!quantity) {
        return nullptr;
    }
    if (quantity->unit == "l") {
        json cans = json::array();
        for (const CanCount& can : quantity->cans) {
            cans.push_back({{"litres", can.litres}, {"count", can.count}});
        }
        return {{"coats", quantity->coats}, {"cans", cans}};
    }
    if (quantity->unit == "roll") {
        return {{"drops", quantity->drops}, {"per_roll", quantity->perRoll}};
    }
    return {{"waste", quantity->waste}};
}

// A length in metres that a person may give: finite, above 0, at most 100 m.
bool sensibleMetres(double metres) {
    return std::isfinite(metres) && metres > 0.0 && metres <= rg::kLongestLength;
}

}  // namespace

// A null mode is read as empty and refused with false and no reply. Without a room only the flag
// changes and the reply echoes the word; with one, the pending reinit runs, slot materials are
// cleared when the mode flips, and the render is computed again from the whole visible history.
bool Simu::setRealSize(const char* mode, char* reply, std::size_t replySize) {
    return catchAtTheEdge(false, [&] {
        const std::string word = mode != nullptr ? mode : "";
        if (word != kOn && word != kOff) {
            return false;
        }
        const bool on = word == kOn;
        const bool changed = on != realSize;
        realSize = on;
        if (roomName.empty()) {
            return writeReply(reply, replySize, "<realSize value=\"" + word + "\" />");
        }
        loadShare = 0.0f;
        setProgress(0.0f);
        if (needsReinit && !reinit()) {
            return false;
        }
        if (changed) {
            // Every slot is laid again in the new scale.
            for (const std::unique_ptr<Layer>& layer : layers) {
                for (MaterialSlot& slot : layer->slots) {
                    slot.material.clear();
                }
            }
        }
        std::vector<Srecord> visible;
        std::vector<std::vector<Srecord>> changes;
        getHistory(&visible, &changes);
        return computeRender(visible, changes, reply, replySize);
    });
}

// Returns null, leaving clickU and clickV untouched, when real size is off, the material is paint,
// the layer lacks a uv map or mask, no room is open, the geometry has no scale, the surface's
// plane is missing or unplaced, the mask size differs from the geometry's, the catalogue gives no
// real size, or the texture is unknown.
std::unique_ptr<FloatArray> Simu::realSizeMap(const Layer& layer, const Srecord& record,
                                              float& clickU, float& clickV) {
    if (!realSize || isPaint(record.material) || !layer.uvMap || !layer.mask ||
        roomName.empty()) {
        return nullptr;
    }
    // Read at every laying: a length set meanwhile changes the scale.
    roomGeometry = geometryOf(room_layout::roomDirectory(dataDirectory, roomName));
    if (!roomGeometry || !roomGeometry->hasScale()) {
        return nullptr;
    }
    const rg::SurfacePlane* plane = roomGeometry->surface(layer.num);
    const Image& mask = *layer.mask;
    if (plane == nullptr || !plane->placed ||
        static_cast<int>(mask.getWidth()) != roomGeometry->width ||
        static_cast<int>(mask.getHeight()) != roomGeometry->height) {
        return nullptr;
    }
    if (!materialFacts) {
        // Catalogue entries it refused are reported here, once per read; quantities reads the
        // catalogue without reporting them.
        materialFacts = readMaterialCatalogue(textureDirectory + "/textures.xml");
        for (const auto& [flag, facts] : *materialFacts) {
            for (const std::string& refused : facts.refused) {
                printLine(stderr, "Simu - Error - textures.xml: " + flag + " has " + refused +
                                      ", not a size: at the catalogue's scale\n");
            }
        }
    }
    const MaterialFacts* facts = factsOf(*materialFacts, record.material);
    if (facts == nullptr || !hasRealSize(*facts)) {
        return nullptr;
    }
    const std::shared_ptr<const Texture> texture = textureFor(record.material);
    if (!texture) {
        return nullptr;
    }
    // One repeat of the picture is 4 * dim texture units and a repeat's
    // size in metres: texture units per metre along each axis.
    const double perU = 4.0 * texture->dimX / *facts->repeatWidth * roomGeometry->metresPerUnit;
    const double perV = 4.0 * texture->dimY / *facts->repeatHeight * roomGeometry->metresPerUnit;
    // Projects a pixel onto the surface's plane and measures it from the plane's origin along its
    // two axes; fails when the pixel does not meet the plane or a coordinate is not finite.
    const auto texturePoint = [&](double x, double y, float& u, float& v) {
        const std::optional<rg::Vec> point = rg::pointOnPlane(*roomGeometry, *plane, x, y);
        if (!point) {
            return false;
        }
        const rg::Vec local = rg::minus(*point, plane->origin);
        u = static_cast<float>(rg::dot(local, plane->axisU) * perU);
        v = static_cast<float>(rg::dot(local, plane->axisV) * perV);
        return std::isfinite(u) && std::isfinite(v);
    };
    const unsigned width = mask.getWidth();
    const unsigned height = mask.getHeight();
    // Two floats per pixel, u then v, interleaved; pixels outside the mask or failing projection
    // keep what the array was made with.
    auto map = std::make_unique<FloatArray>(0, 0, width, height, 2u);
    float* values = map->getData();
    const std::uint8_t* inside = mask.getData();
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            float u = 0.0f;
            float v = 0.0f;
            if (inside[at] != 0 && texturePoint(x, y, u, v)) {
                values[2 * at] = u;
                values[2 * at + 1] = v;
            }
        }
    }
    // A click that does not land on the plane starts the pattern at 0, 0.
    if (!texturePoint(record.x, record.y, clickU, clickV)) {
        clickU = 0.0f;
        clickV = 0.0f;
    }
    return map;
}

// The request is optional XML: a room attribute (the session's room when empty), a height in
// metres, and surface children carrying an index and a width in metres.
bool Simu::quantities(const char* request, char* reply, std::size_t replySize) {
    return catchAtTheEdge(false, [&] {
        const auto refuse = [&](const std::string& error) {
            writeReply(reply, replySize, "<quantities error=\"" + escapeXmlText(error) + "\" />");
            return false;
        };
        XMLObject document;
        const std::string text = request != nullptr ? request : "";
        // Blank text skips parsing entirely, so it is answered for the session's room.
        if (text.find_first_not_of(" \t\r\n") != std::string::npos &&
            !document.loadFromBuffer(text.c_str())) {
            return refuse("the request is not XML");
        }
        std::string room = document.getAttribute("room");
        if (room.empty()) {
            room = roomName;
        }
        if (room.empty()) {
            return refuse("no room is open");
        }
        const std::string roomDirectory = room_layout::roomDirectory(dataDirectory, room);
        // A name of "." or "..", or one holding a '/', is refused, as is a directory without the
        // room's picture, so only a single named room directory is read.
        if (room == "." || room == ".." || room.find('/') != std::string::npos ||
            !somethingAt(roomDirectory + "/" + room_layout::kPicture)) {
            return refuse("there is no room " + room);
        }

        // The session's materials, when the room is the session's.
        std::vector<std::string> materials;
        // Materials are known only for the session's own room; any other room reports every
        // material as null.
        if (room == roomName) {
            if (needsReinit && !reinit()) {
                return refuse("the room cannot be loaded");
            }
            std::vector<Srecord> visible;
            getHistory(&visible, nullptr);
            // The latest visible click that tiles a surface is its material;
            // a surface with only placed-once ones takes the latest of those.
            for (const bool tiledOnly : {true, false}) {
                for (const Srecord& record : visible) {
                    if (tiledOnly && !(record.repeatU && record.repeatV)) {
                        continue;
                    }
                    std::vector<int> group;
                    // A click sets the material of every surface in its group, not only the one
                    // clicked; indices outside 0 to 99 are ignored.
                    getGroupSurfaces(record.surface, group);
                    for (const int surface : group) {
                        if (surface >= 0 && surface < kMaxSurfaces) {
                            if (materials.size() <= static_cast<std::size_t>(surface)) {
                                materials.resize(static_cast<std::size_t>(surface) + 1);
                            }
                            if (materials[static_cast<std::size_t>(surface)].empty()) {
                                materials[static_cast<std::size_t>(surface)] = record.material;
                            }
                        }
                    }
                }
            }
        }

        std::vector<std::unique_ptr<Image>> maskImages;
        std::vector<const Image*> masks;
        // A missing mask file keeps a null entry so each position stays its surface index; a mask
        // that exists but cannot be read, or is not one byte deep, refuses the whole request.
        for (int i = 0; i < kMaxSurfaces; ++i) {
            const std::string path = roomDirectory + "/" + room_layout::maskFile(i);
            std::unique_ptr<Image> mask;
            if (somethingAt(path)) {
                const FileHolder file = openForReading(path, kMaxPictureFileBytes);
                mask = file ? readPng(file.get()) : nullptr;
                if (!mask || mask->getDepth() != 1) {
                    return refuse("the room's mask of surface " + std::to_string(i) +
                                  " cannot be read");
                }
            }
            masks.push_back(mask.get());
            maskImages.push_back(std::move(mask));
        }
        // With trailing nulls dropped, masks holds one entry past the highest surface present, and
        // widths is sized to match.
        while (!masks.empty() && masks.back() == nullptr) {
            masks.pop_back();
        }
        std::unique_ptr<Image> exclude;
        {
            const std::string path = roomDirectory + "/" + room_layout::excludeMaskFile();
            if (somethingAt(path)) {
                const FileHolder file = openForReading(path, kMaxPictureFileBytes);
                // An exclude mask that cannot be read is left out without a refusal.
                exclude = file ? readPng(file.get()) : nullptr;
            }
        }

        std::optional<rg::Geometry> geometry = geometryOf(roomDirectory);
        json notes = json::array();
        const std::string heightText = document.getAttribute("height");
        if (!heightText.empty()) {
            // A usable height replaces the scale: 2.5 m over a height of 250 units gives 0.01
            // metres per unit. A bad height, or a room whose floor and ceiling are not both seen,
            // only adds a note.
            const double metres = readStandardDecimal(heightText);
            const std::optional<double> units =
                geometry ? rg::heightInUnits(*geometry) : std::nullopt;
            if (!sensibleMetres(metres)) {
                notes.push_back("a height is more than 0 and at most 100 metres: " + heightText);
            } else if (!units) {
                notes.push_back("the room's height needs its floor and ceiling seen: the "
                                "kept scale stands");
            } else {
                geometry->metresPerUnit = metres / *units;
                geometry->scaleSource = "height";
            }
        }
        std::vector<double> widths(masks.size(), 0.0);
        // Children other than "surface", or with a missing or out-of-range index, are skipped
        // silently; only a bad width adds a note.
        for (unsigned i = 0; i < document.getChildCount(); ++i) {
            const XMLObject& child = *document.getChild(i);
            const std::string indexText = child.getAttribute("index");
            const int index = readLeadingInt(indexText);
            const double width = readStandardDecimal(child.getAttribute("width"));
            if (child.getName() != "surface" || indexText.empty() || index < 0 ||
                static_cast<std::size_t>(index) >= widths.size()) {
                continue;
            }
            if (sensibleMetres(width)) {
                widths[static_cast<std::size_t>(index)] = width;
            } else {
                notes.push_back("a width is more than 0 and at most 100 metres: surface " +
                                std::to_string(index));
            }
        }

        // Without geometry, measuring uses the first present mask's size as image and photo size
        // with focal 1, or 0 by 0 when no mask exists.
        rg::Geometry measured;
        if (geometry) {
            measured = *geometry;
        } else {
            const Image* any = nullptr;
            for (const Image* mask : masks) {
                any = any != nullptr ? any : mask;
            }
            measured.width = any != nullptr ? static_cast<int>(any->getWidth()) : 0;
            measured.height = any != nullptr ? static_cast<int>(any->getHeight()) : 0;
            measured.photoWidth = measured.width;
            measured.photoHeight = measured.height;
            measured.focal = 1.0;
        }
        const std::vector<rg::SurfaceMeasure> measures =
            rg::measureSurfaces(measured, masks, exclude.get());
        const bool scaled = geometry && geometry->hasScale();
        // Unscaled rooms use 0 here, but every metric field is null for them anyway since known is
        // false.
        const double s = scaled ? geometry->metresPerUnit : 0.0;
        if (!materialFacts) {
            materialFacts = readMaterialCatalogue(textureDirectory + "/textures.xml");
        }

        json surfaces = json::array();
        for (const rg::SurfaceMeasure& measure : measures) {
            const std::size_t i = static_cast<std::size_t>(measure.index);
            const rg::SurfacePlane* plane = geometry ? geometry->surface(measure.index) : nullptr;
            const std::string material = i < materials.size() ? materials[i] : "";
            const MaterialFacts* facts =
                material.empty() ? nullptr : factsOf(*materialFacts, material);
            const MaterialFacts* named = facts;
            // A paint outside the catalogue borrows the first catalogue paint with coverage and
            // cans, for the quantity only; its name stays null.
            if (facts == nullptr && isPaint(material)) {
                // A colour picked outside the catalogue goes on like its paints.
                for (const auto& [flag, entry] : *materialFacts) {
                    if (isPaint(flag) && entry.coverage > 0.0 && !entry.cans.empty()) {
                        facts = &entry;
                        break;
                    }
                }
            }
            const bool known = scaled && measure.placed;
            double face = measure.faceArea * s * s;
            double area = measure.area * s * s;
            double width = measure.width * s;
            const double height = measure.height * s;
            // A given width rescales the face and area by the same ratio: measured 4 m against a
            // given 5 m is 1.25, so 10 m² becomes 12.5 m². The height is kept.
            if (known && widths[i] > 0.0 && width > 0.0) {
                const double factor = widths[i] / width;
                face *= factor;
                area *= factor;
                width = widths[i];
            }
            std::optional<Quantity> quantity;
            // A material sold in any other way, or a surface not placed on a scaled plane, gets no
            // quantity.
            if (known && facts != nullptr) {
                if (isPaint(material)) {
                    quantity = paintQuantity(area, facts->coverage, facts->cans);
                } else if (facts->sold == "roll") {
                    quantity = rollQuantity(width, height, facts->rollWidth, facts->rollLength,
                                            facts->patternRepeat);
                } else if (facts->sold == "piece") {
                    quantity = pieceQuantity(area, facts->pieceWidth, facts->pieceHeight);
                } else if (facts->sold == "m2") {
                    quantity = flooringQuantity(area);
                }
            }
            const auto metres = [&](double value, double step) {
                return known ? json(rounded(value, step)) : json(nullptr);
            };
            surfaces.push_back({
                {"index", measure.index},
                {"kind", plane != nullptr ? plane->kind : "other"},
                {"face_area_m2", metres(face, 0.01)},
                {"area_m2", metres(area, 0.01)},
                {"cut_by_photo_edge", measure.cutByPhotoEdge},
                {"material", material.empty() ? json(nullptr) : json(material)},
                {"quantity", quantityJson(quantity)},
                {"name", named != nullptr && !named->label.empty() ? json(named->label)
                                                                    : json(nullptr)},
                {"width_m", metres(width, 0.01)},
                {"height_m", metres(height, 0.01)},
                {"detail", detailJson(quantity)},
            });
        }
        json answer = {
            {"room", room},
            {"scale", scaled ? "metres" : "unknown"},
            {"surfaces", surfaces},
            {"real_size_available", scaled},
            {"real_size", realSize},
        };
        if (!notes.empty()) {
            answer["notes"] = notes;
        }
        // The replace handler puts replacement characters in place of invalid UTF-8, for example
        // in a room or material name, instead of throwing.
        const std::string body = answer.dump(-1, ' ', false, json::error_handler_t::replace);
        const std::string whole = "<quantities>" + escapeXmlText(body) + "</quantities>";
        // An answer of replySize bytes or more is refused rather than cut off.
        if (whole.size() >= replySize) {
            return refuse("the answer is larger than the reply area");
        }
        return writeReply(reply, replySize, whole);
    });
}
