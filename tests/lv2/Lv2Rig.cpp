/*
 * Plays the host for one plug-in instance. A single shared world, built on first use, loads the
 * bundle and gives each URI one number that the plug-in and this code both use. An instance queues
 * parameter changes, and process cuts the signal into blocks; each block connects the audio
 * buffers, writes the queue to the atom input, runs, then reads the atom output. State travels
 * either through lilv, with callbacks that read and write the control port variables, or straight
 * through the plug-in's state interface into a map. When instantiation fails, the instance pointer
 * stays null and the methods that would touch it return early.
 */
#include "Lv2Rig.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plumora::lv2test
{
namespace
{
// Guards uris and names as a pair, since their numbering only agrees while both grow together. The
// plug-in holds map and unmap as features and can call them while another caller is mapping.
std::mutex mapLock;

// The handle is the world's own pointer, put into mapData by the Lv2World constructor.
LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<Lv2World*> (handle)->map (uri);
}

const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    return static_cast<Lv2World*> (handle)->unmap (urid);
}

// The port values lilv saves with a state and restores from it: the control inputs.
struct ControlInputs
{
    // These point at the instance's own port variables, so a restored value lands directly in the
    // floats the ports are connected to.
    float* freeWheeling;
    float* enabled;
    LV2_URID floatType;
};

// Hands out a pointer into the instance, not a copy. Size and type are filled in for a float first
// and set back to 0 when the symbol is neither of the two known ones.
const void* portValue (const char* symbol, void* userData, std::uint32_t* size, std::uint32_t* type)
{
    auto* inputs = static_cast<ControlInputs*> (userData);
    *size = sizeof (float);
    *type = inputs->floatType;

    if (std::strcmp (symbol, "enabled") == 0)
        return inputs->enabled;

    if (std::strcmp (symbol, "freeWheeling") == 0)
        return inputs->freeWheeling;

    *size = 0;
    *type = 0;
    return nullptr;
}

// Anything but a single float is ignored and the port keeps its value, as it does for an unknown
// symbol. The bytes are copied with memcpy, which asks no alignment of the source.
void setPortValue (const char* symbol, void* userData, const void* value, std::uint32_t size, std::uint32_t type)
{
    auto* inputs = static_cast<ControlInputs*> (userData);

    if (type != inputs->floatType || size != sizeof (float))
        return;

    if (std::strcmp (symbol, "enabled") == 0)
        std::memcpy (inputs->enabled, value, sizeof (float));
    else if (std::strcmp (symbol, "freeWheeling") == 0)
        std::memcpy (inputs->freeWheeling, value, sizeof (float));
}

// Copies the bytes, because the plug-in's pointer need not outlive the call. Passing the size
// keeps zero bytes: a float of 0.0 is stored as four characters, not as an empty string. Storing a
// key again replaces its entry.
LV2_State_Status storeProperty (LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size, std::uint32_t type, std::uint32_t flags)
{
    auto& state = *static_cast<StoredState*> (handle);
    state[key] = { std::string (static_cast<const char*> (value), size), type, flags };
    return LV2_STATE_SUCCESS;
}

// The inverse of storeProperty. The returned pointer reaches into the map's own string, so the map
// must stay unchanged while the plug-in reads. A missing key gives null and leaves the three
// outputs untouched.
const void* retrieveProperty (LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type, std::uint32_t* flags)
{
    const auto& state = *static_cast<const StoredState*> (handle);
    const auto found = state.find (key);

    if (found == state.end())
        return nullptr;

    *size = found->second.value.size();
    *type = found->second.type;
    *flags = found->second.flags;
    return found->second.value.data();
}
} // namespace

// The ID "mix" gives the plug-in's URI followed by ":mix". An empty ID gives just the prefix,
// which readControlOutput uses to recognise and strip parameter URIs.
std::string parameterUri (const std::string& id)
{
    return std::string (pluginUri) + ":" + id;
}

Lv2World& Lv2World::get()
{
    static Lv2World world;
    return world;
}

Lv2World::Lv2World()
{
    // Both structs keep this object's address, which holds because the world can be neither copied
    // nor moved.
    mapData = { this, mapUri };
    unmapData = { this, unmapUri };

    // Only the bundle in the build tree, so that an installed copy can never stand in,
    // unless the package tests (scripts/test-packages.sh) name an installed one.
    lilvWorld = lilv_world_new();
    const char* installed = std::getenv ("PLUMORA_INSTALLED_LV2");
    // An empty variable counts as unset. The closing slash matters: lilv takes a bundle's URI as a
    // directory only with it.
    const std::string folder = std::string (installed != nullptr && *installed != '\0' ? installed : PLUMORA_LV2_BUNDLE) + "/";
    Node bundle (lilv_new_file_uri (lilvWorld, nullptr, folder.c_str()));
    lilv_world_load_bundle (lilvWorld, bundle.get());

    Node uri (lilv_new_uri (lilvWorld, pluginUri));
    // Owned by the world, so it is never freed on its own; null when no loaded bundle describes
    // this URI.
    plumora = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uri.get());

    // lilv reads a plug-in's own files on first use; queries of the whole world, such as
    // the parameters' scale points, need them read already.
    if (plumora != nullptr)
        lilv_world_load_resource (lilvWorld, uri.get());
}

Lv2World::~Lv2World()
{
    lilv_world_free (lilvWorld);
}

// Numbers start at 1, as LV2 keeps 0 for "no URID". With two names stored, a new URI gets 3; a
// repeat of the first finds its entry, gets 1 again and adds no name.
LV2_URID Lv2World::map (const char* uri)
{
    const std::scoped_lock lock (mapLock);
    const auto [it, added] = uris.emplace (uri, static_cast<LV2_URID> (names.size() + 1));

    if (added)
        names.emplace_back (uri);

    return it->second;
}

// With three names stored, 1 to 3 resolve, while 0 and 4 give null.
const char* Lv2World::unmap (LV2_URID urid)
{
    const std::scoped_lock lock (mapLock);
    return urid >= 1 && urid <= names.size() ? names[urid - 1].c_str() : nullptr;
}

Node uriNode (const char* uri)
{
    return Node (lilv_new_uri (Lv2World::get().world(), uri));
}

Lv2Plumora::Lv2Plumora (double sampleRate, std::uint32_t maxBlockLength, Wiring wiringToUse)
    : world (Lv2World::get()),
      maxBlock (maxBlockLength),
      wiring (wiringToUse),
      atomIn (atomBufferBytes / sizeof (std::uint64_t)),
      atomOut (atomBufferBytes / sizeof (std::uint64_t))
{
    if (world.plugin() == nullptr)
        return;

    // The option holds the address of this member rather than of a local, so the value is still
    // there after the constructor returns.
    maxBlockOption = static_cast<std::int32_t> (maxBlockLength);
    // The entry with key 0 and a null value ends the array; LV2 passes no count.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, world.map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), world.map (LV2_ATOM__Int), &maxBlockOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    featureStorage = {
        { LV2_URID__map, world.mapFeature() },
        { LV2_URID__unmap, world.unmapFeature() },
        { LV2_OPTIONS__options, options.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
    };
    // Pointers are taken only once featureStorage is complete; adding to it later could move its
    // elements and leave these dangling.
    for (auto& feature : featureStorage)
        features.push_back (&feature);
    features.push_back (nullptr);

    instance = lilv_plugin_instantiate (world.plugin(), sampleRate, features.data());

    if (instance == nullptr)
        return;

    // Ports are found by symbol, so nothing here depends on their order in the description. An
    // unknown symbol gives an empty optional.
    const auto indexOf = [this] (const char* symbol) -> std::optional<std::uint32_t> {
        Node name (lilv_new_string (world.world(), symbol));
        if (const auto* port = lilv_plugin_get_port_by_symbol (world.plugin(), name.get()))
            return lilv_port_get_index (world.plugin(), port);
        return std::nullopt;
    };

    for (std::size_t channel = 0; channel < 2; ++channel)
    {
        audioIn[channel] = indexOf (("audio_in_" + std::to_string (channel + 1)).c_str()).value_or (0);
        audioOut[channel] = indexOf (("audio_out_" + std::to_string (channel + 1)).c_str()).value_or (0);
    }

    latencyIndex = indexOf ("latency");
    freeWheelingIndex = indexOf ("freeWheeling");
    enabledIndex = indexOf ("enabled");

    // The atom buffers never change size, so connecting them once is enough. The audio ports are
    // connected anew for each block instead, since their vectors are refilled and may move.
    if (const auto in = indexOf ("in"))
        lilv_instance_connect_port (instance, *in, atomIn.data());
    if (const auto out = indexOf ("out"))
        lilv_instance_connect_port (instance, *out, atomOut.data());

    // Left unconnected, latencyValue keeps its starting -1 and setEnabled changes a float the
    // plug-in never sees.
    if (wiring.connectOptionalPorts)
    {
        for (const auto& [index, value] : { std::pair { latencyIndex, &latencyValue },
                                            std::pair { freeWheelingIndex, &freeWheelingPort },
                                            std::pair { enabledIndex, &enabledPort } })
            if (index)
                lilv_instance_connect_port (instance, *index, value);
    }

    // Activated once and not again between process calls, so the plug-in's internal state carries
    // over from one call to the next.
    lilv_instance_activate (instance);
}

Lv2Plumora::~Lv2Plumora()
{
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

void Lv2Plumora::set (const std::string& parameterId, float value)
{
    setProperty (world.map (parameterUri (parameterId).c_str()), value);
}

// Only queues: the value goes out, unclamped, with the next block. Several changes to one property
// are all sent, in the order they were made.
void Lv2Plumora::setProperty (LV2_URID property, float value)
{
    pending.push_back ({ property, value });
}

// Rebuilds the input sequence from the start of the buffer for each block. With nothing pending it
// still writes a valid, empty sequence, so old messages are not seen twice.
void Lv2Plumora::writeControlInput()
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, world.mapFeature());
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (atomIn.data()), atomBufferBytes);

    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    for (const auto& change : pending)
    {
        LV2_Atom_Forge_Frame object;
        // Time 0 places each change at the block's first sample.
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, world.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, world.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, change.property);
        lv2_atom_forge_key (&forge, world.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, change.value);
        // While a frame is open, the forge adds each write to the size of the atoms around it. The
        // object must therefore be closed before the next event begins, and the sequence last.
        lv2_atom_forge_pop (&forge, &object);
    }

    lv2_atom_forge_pop (&forge, &sequence);
    // Each change is sent once: 1000 samples in blocks of 256 make four runs, and only the first
    // carries it.
    pending.clear();

    // The output gets the whole buffer as its capacity, typed as a chunk, as the atom
    // extension asks of hosts before each run.
    auto* out = reinterpret_cast<LV2_Atom*> (atomOut.data());
    // An atom's size leaves out its own 8-byte header: 65536 - 8 = 65528.
    out->size = static_cast<std::uint32_t> (atomBufferBytes - sizeof (LV2_Atom));
    out->type = world.map (LV2_ATOM__Chunk);
}

void Lv2Plumora::readControlOutput()
{
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());

    // If the plug-in wrote nothing, the type is still the chunk set before the run, and there is
    // nothing to read.
    if (sequence->atom.type != world.map (LV2_ATOM__Sequence))
        return;

    const auto objectType = world.map (LV2_ATOM__Object);
    const auto floatType = world.map (LV2_ATOM__Float);
    const auto set = world.map (LV2_PATCH__Set);
    const auto prefix = parameterUri ("");

    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        if (event->body.type != objectType)
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

        if (object->body.otype != set)
            continue;

        // Both start as null because the lookup only fills in the keys it finds; the closing 0
        // ends its argument list.
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, world.map (LV2_PATCH__property), &property, world.map (LV2_PATCH__value), &value, 0);

        if (property == nullptr || value == nullptr || value->type != floatType)
            continue;

        const std::string uri = world.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);

        // Searching backwards from position 0 tests for "starts with". A later announcement of the
        // same parameter overwrites the earlier one, and values from earlier blocks stay until
        // then.
        if (uri.rfind (prefix, 0) == 0)
            announcedValues[uri.substr (prefix.size())] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
    }
}

// Needs a live instance, which process has checked. Ports must be connected and the input written
// before the run, and the output read before the next block resets it.
void Lv2Plumora::runBlock (const float* left, const float* right, float* outL, float* outR, std::uint32_t numSamples)
{
    // Hosts hand the plug-in their own buffers; these are copied in so that the inputs
    // can be read-only to the caller while a mono host still works in place.
    inLeft.assign (left, left + numSamples);
    inRight.assign (right, right + numSamples);
    // Cleared each time, so samples the plug-in leaves unwritten come out as silence and not as
    // the previous block.
    outLeft.assign (numSamples, 0.0f);
    outRight.assign (numSamples, 0.0f);

    if (wiring.mono)
    {
        // One buffer into both inputs and back out of the left output, in place.
        lilv_instance_connect_port (instance, audioIn[0], inLeft.data());
        lilv_instance_connect_port (instance, audioIn[1], inLeft.data());
        lilv_instance_connect_port (instance, audioOut[0], inLeft.data());
        lilv_instance_connect_port (instance, audioOut[1], outRight.data());
    }
    else
    {
        lilv_instance_connect_port (instance, audioIn[0], inLeft.data());
        lilv_instance_connect_port (instance, audioIn[1], inRight.data());
        lilv_instance_connect_port (instance, audioOut[0], outLeft.data());
        lilv_instance_connect_port (instance, audioOut[1], outRight.data());
    }

    writeControlInput();
    lilv_instance_run (instance, numSamples);
    readControlOutput();

    // In mono wiring the plug-in has overwritten its input, so the left result lies in inLeft.
    const auto& resultLeft = wiring.mono ? inLeft : outLeft;
    std::copy (resultLeft.begin(), resultLeft.end(), outL);
    std::copy (outRight.begin(), outRight.end(), outR);
}

// The block size must be above 0, or the loop would not advance. It is not held to the announced
// maximum, so callers can exceed that on purpose. Empty input causes no run and leaves queued
// changes pending.
Stereo Lv2Plumora::process (const Stereo& input, std::uint32_t blockSize)
{
    const auto length = input.left.size();
    // An empty right channel borrows the left; otherwise it must be at least as long as the left.
    const auto& right = input.right.empty() ? input.left : input.right;
    Stereo output { Signal (length), Signal (length) };

    if (instance == nullptr)
        return output;

    for (std::size_t start = 0; start < length; start += blockSize)
    {
        // The last block takes what remains: 1000 samples in blocks of 256 give 256, 256, 256 and
        // 232.
        const auto n = static_cast<std::uint32_t> (std::min<std::size_t> (blockSize, length - start));
        runBlock (input.left.data() + start, right.data() + start, output.left.data() + start, output.right.data() + start, n);
    }

    return output;
}

// An empty string means there was no instance or lilv could not make or write the state.
std::string Lv2Plumora::saveState()
{
    if (instance == nullptr)
        return {};

    ControlInputs inputs { &freeWheelingPort, &enabledPort, world.map (LV2_ATOM__Float) };
    auto* state = lilv_state_new_from_instance (world.plugin(), instance, world.mapFeature(), nullptr, nullptr, nullptr, nullptr, portValue, &inputs, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());

    if (state == nullptr)
        return {};

    auto* text = lilv_state_to_string (world.world(), world.mapFeature(), world.unmapFeature(), state, "urn:plumora:test:state", nullptr);
    // lilv allocated the text, so it is copied before lilv_free releases it.
    std::string turtle = text != nullptr ? text : "";
    lilv_free (text);
    lilv_state_free (state);
    return turtle;
}

// True means the text was parsed and handed to the plug-in, not that each value was accepted.
// Saved port values replace what setEnabled had set, and announced() can only show the outcome
// after the next run.
bool Lv2Plumora::restoreState (const std::string& turtle)
{
    if (instance == nullptr)
        return false;

    auto* state = lilv_state_new_from_string (world.world(), world.mapFeature(), turtle.c_str());

    if (state == nullptr)
        return false;

    ControlInputs inputs { &freeWheelingPort, &enabledPort, world.map (LV2_ATOM__Float) };
    lilv_state_restore (state, instance, setPortValue, &inputs, 0, features.data());
    lilv_state_free (state);
    return true;
}

bool Lv2Plumora::loadPreset (const LilvNode* preset)
{
    // Only a negative result is a failure; 0 merely means no new file was read, as when the preset
    // was loaded before.
    if (instance == nullptr || lilv_world_load_resource (world.world(), preset) < 0)
        return false;

    auto* state = lilv_state_new_from_world (world.world(), world.mapFeature(), preset);

    if (state == nullptr)
        return false;

    ControlInputs inputs { &freeWheelingPort, &enabledPort, world.map (LV2_ATOM__Float) };
    lilv_state_restore (state, instance, setPortValue, &inputs, 0, features.data());
    lilv_state_free (state);
    return true;
}

// Skips lilv, so the control port values are not included. The map is also empty when the plug-in
// offers no state interface.
StoredState Lv2Plumora::saveRawState()
{
    StoredState state;

    if (instance == nullptr)
        return state;

    const auto* interface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    if (interface != nullptr)
        interface->save (lilv_instance_get_handle (instance), storeProperty, &state, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());

    return state;
}

LV2_State_Status Lv2Plumora::restoreRawState (const StoredState& state)
{
    if (instance == nullptr)
        return LV2_STATE_ERR_UNKNOWN;

    const auto* interface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    if (interface == nullptr)
        return LV2_STATE_ERR_UNKNOWN;

    // The cast only satisfies the untyped handle; retrieveProperty turns it back to const and
    // never writes to the map.
    return interface->restore (lilv_instance_get_handle (instance), retrieveProperty, const_cast<StoredState*> (&state), 0, features.data());
}
} // namespace plumora::lv2test
