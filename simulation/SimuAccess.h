#pragma once

#include "simulation/Simu.h"

// The simulation engine's internal steps and session state, opened for the
// tests and benchmarks: a Simu whose protected members are public. Header
// only; the library never exports it.
class SimuAccess : public Simu {
public:
    using Simu::Simu;

    using Simu::addHistory;
    using Simu::addProgress;
    using Simu::buildTextureXML;
    using Simu::clear;
    using Simu::combineLayers;
    using Simu::computeLayer;
    using Simu::computeRender;
    using Simu::deleteDir;
    using Simu::getGroupSurfaces;
    using Simu::getHistory;
    using Simu::getLayer;
    using Simu::getSurfaceNum;
    using Simu::listDir;
    using Simu::loadGroups;
    using Simu::loadRoomBackground;
    using Simu::loadRoomColorRamp;
    using Simu::loadRoomExcludeMask;
    using Simu::loadRoomShadowMap;
    using Simu::loadTexture;
    using Simu::naturalField;
    using Simu::reinit;
    using Simu::setProgress;
    using Simu::textureFor;

    using Simu::background;
    using Simu::backgroundOriginal;
    using Simu::colorRamp;
    using Simu::dataDirectory;
    using Simu::excludeMask;
    using Simu::groupBackgrounds;
    using Simu::groups;
    using Simu::groupShadowMaps;
    using Simu::history;
    using Simu::historyPosition;
    using Simu::layers;
    using Simu::loadShare;
    using Simu::needsReinit;
    using Simu::render;
    using Simu::renderShare;
    using Simu::renderWork;
    using Simu::roomHeight;
    using Simu::roomName;
    using Simu::roomWidth;
    using Simu::shadowMap;
    using Simu::shadowMapOriginal;
    using Simu::naturalLight;
    using Simu::shadingChanged;
    using Simu::shadingField;
    using Simu::simuDirectory;
    using Simu::textureDirectory;
    using Simu::workDirectory;
};
