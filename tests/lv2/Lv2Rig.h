#pragma once

// An LV2 host built on lilv, the library LV2 hosts are built on. It loads the freshly
// built Plumora.lv2 from the build tree (an installed copy only when the package tests
// name one in PLUMORA_INSTALLED_LV2), needs no display, connects the audio, atom and
// control ports, and talks to the plug-in the way hosts do: parameter changes as
// patch:Set messages on the control input, the plug-in's own announcements read from
// its control output, state through the state interface.
#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plumora::lv2test
{
using Signal = std::vector<float>;

struct Stereo
{
    Signal left, right;
};

inline constexpr const char* pluginUri = "https://vardelplugins.example/plumora";

// The URI under which the description names the parameter with this ID.
std::string parameterUri (const std::string& id);

// The process's one lilv world. It holds the built bundle and nothing else, and maps
// URIs to URIDs for every instance.
class Lv2World
{
public:
    static Lv2World& get();

    LilvWorld* world() const noexcept { return lilvWorld; }
    // Null when the bundle did not load or does not describe Plumora.
    const LilvPlugin* plugin() const noexcept { return plumora; }

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid);
    LV2_URID_Map* mapFeature() noexcept { return &mapData; }
    LV2_URID_Unmap* unmapFeature() noexcept { return &unmapData; }

    ~Lv2World();
    Lv2World (const Lv2World&) = delete;
    Lv2World& operator= (const Lv2World&) = delete;

private:
    Lv2World();

    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* plumora = nullptr;
    std::map<std::string, LV2_URID> uris;
    std::vector<std::string> names; // names[urid - 1]
    LV2_URID_Map mapData {};
    LV2_URID_Unmap unmapData {};
};

// A lilv node that frees itself.
struct NodeDeleter
{
    void operator() (LilvNode* node) const noexcept { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;
Node uriNode (const char* uri);

// How the host wires the instance up.
struct Wiring
{
    // A mono track: its one channel goes to both inputs, and the left output is written
    // back into the same buffer, in place.
    bool mono = false;
    // The latency, free-wheeling and enabled ports, which the description marks optional.
    bool connectOptionalPorts = true;
};

// What the plug-in stored through the state interface, by key.
struct StoredProperty
{
    std::string value; // the bytes as stored
    LV2_URID type = 0;
    std::uint32_t flags = 0;
};
using StoredState = std::map<LV2_URID, StoredProperty>;

// One instance of the built plug-in.
class Lv2Plumora
{
public:
    Lv2Plumora (double sampleRate, std::uint32_t maxBlockLength, Wiring wiring = {});
    ~Lv2Plumora();
    Lv2Plumora (const Lv2Plumora&) = delete;
    Lv2Plumora& operator= (const Lv2Plumora&) = delete;

    bool isValid() const noexcept { return instance != nullptr; }

    // Queued for the next run as patch:Set on the control input, plain values.
    void set (const std::string& parameterId, float value);
    // Any property, with a value of atom:Float.
    void setProperty (LV2_URID property, float value);
    // The host's bypass: the lv2:enabled port.
    void setEnabled (bool enabled) noexcept { enabledPort = enabled ? 1.0f : 0.0f; }

    // Runs the whole signal through in blocks of blockSize samples. Mono wiring takes
    // and gives the left channel only.
    Stereo process (const Stereo& input, std::uint32_t blockSize);

    float latencyPort() const noexcept { return latencyValue; }
    // The latest value the plug-in announced for each parameter on its control output.
    const std::map<std::string, float>& announced() const noexcept { return announcedValues; }

    // Save and restore as a host does with a project: the state saved through lilv,
    // written out as Turtle, read back and restored.
    std::string saveState();
    bool restoreState (const std::string& turtle);
    // A preset the world's bundles describe, loaded through lilv's preset API as a
    // host's preset menu does.
    bool loadPreset (const LilvNode* preset);

    // The same entry points, called directly.
    StoredState saveRawState();
    LV2_State_Status restoreRawState (const StoredState& state);

private:
    void runBlock (const float* inLeft, const float* inRight, float* outLeft, float* outRight, std::uint32_t numSamples);
    void writeControlInput();
    void readControlOutput();

    static constexpr std::size_t atomBufferBytes = 65536;

    Lv2World& world;
    std::uint32_t maxBlock;
    Wiring wiring;
    LilvInstance* instance = nullptr;

    // Features the plug-in requires: URID map and unmap, options (the largest block),
    // and the promise that blocks are bounded.
    std::int32_t maxBlockOption = 0;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStorage;
    std::vector<const LV2_Feature*> features;

    std::vector<std::uint64_t> atomIn, atomOut; // 64-bit aligned, as atoms must be
    float latencyValue = -1.0f, freeWheelingPort = 0.0f, enabledPort = 1.0f;
    Signal inLeft, inRight, outLeft, outRight;

    struct PendingSet
    {
        LV2_URID property;
        float value;
    };
    std::vector<PendingSet> pending;
    std::map<std::string, float> announcedValues;

    std::uint32_t audioIn[2] {}, audioOut[2] {};
    std::optional<std::uint32_t> latencyIndex, freeWheelingIndex, enabledIndex;
};
} // namespace plumora::lv2test
