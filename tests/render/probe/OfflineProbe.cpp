// A tiny VST3 module for the renderer's tests: it writes into its own output what the
// host told it, so a render through it shows what any module loaded by the renderer is
// told. Left carries the process mode of setupProcessing, right the one of the process
// call itself, each as mode / 4 (real time 0, prefetch 0.25, offline 0.5), on every
// sample. No JUCE: the module answers the host's calls itself, through the SDK's
// interfaces alone, so nothing between the host and the module can soften what it sees.
#define INIT_CLASS_IID
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#undef INIT_CLASS_IID

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;

// A power of two, so the values 0, 0.25 and 0.5 are exact in a float and a test can compare them
// without a tolerance.
constexpr float modeScale = 0.25f;
constexpr int32 stereoChannels = 2;
const TUID probeClass = INLINE_UID (0x506c6d4f, 0x66666c6e, 0x50726f62, 0x65303031);

// The size counts char16 elements, terminator included, and must be at least 1 because the closing
// zero is written in every case. Longer text is cut: a size of 128 leaves room for 127 characters.
void copyText (char16* to, const char* from, size_t size)
{
    size_t i = 0;
    for (; i + 1 < size && from[i] != 0; ++i)
        to[i] = (char16) from[i];
    to[i] = 0;
}

// One object is component, processor and controller, as a single-component effect is.
class Probe final : public IComponent, public IAudioProcessor, public IEditController
{
public:
    // Each base sits at its own address inside the object, so the pointer has to be cast to the
    // interface asked for before it becomes a void*. FUnknown and IPluginBase are reachable
    // through more than one base; answering both through IComponent gives the object one stable
    // identity.
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid) || FUnknownPrivate::iidEqual (wanted, IComponent::iid)
            || FUnknownPrivate::iidEqual (wanted, IPluginBase::iid))
            *obj = static_cast<IComponent*> (this);
        else if (FUnknownPrivate::iidEqual (wanted, IAudioProcessor::iid))
            *obj = static_cast<IAudioProcessor*> (this);
        else if (FUnknownPrivate::iidEqual (wanted, IEditController::iid))
            *obj = static_cast<IEditController*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        // A successful query hands the caller a reference of its own, to be given back through
        // release.
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return (uint32) ++references; }
    uint32 PLUGIN_API release() override
    {
        // The new count is kept in a local because the member is gone after the delete. The atomic
        // decrement lets just one caller see zero.
        const auto left = --references;
        if (left == 0)
            delete this;
        return (uint32) left;
    }

    // IPluginBase, for both faces.
    tresult PLUGIN_API initialize (FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }

    // IComponent
    tresult PLUGIN_API getControllerClassId (TUID) override { return kResultFalse; }
    tresult PLUGIN_API setIoMode (IoMode) override { return kResultOk; }
    // One audio bus in each direction and no event buses, which is why getBusInfo accepts index 0
    // alone.
    int32 PLUGIN_API getBusCount (MediaType type, BusDirection) override { return type == kAudio ? 1 : 0; }
    tresult PLUGIN_API getBusInfo (MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        if (type != kAudio || index != 0)
            return kInvalidArgument;
        bus.mediaType = kAudio;
        bus.direction = dir;
        bus.channelCount = stereoChannels;
        // The division turns bytes into elements; the byte size alone would be twice the room the
        // name has.
        copyText (bus.name, dir == kInput ? "Input" : "Output", sizeof (bus.name) / sizeof (bus.name[0]));
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult PLUGIN_API getRoutingInfo (RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus (MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult PLUGIN_API setActive (TBool) override { return kResultOk; }
    tresult PLUGIN_API setState (IBStream*) override { return kResultOk; }
    tresult PLUGIN_API getState (IBStream*) override { return kResultOk; }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements (SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs, int32 numOuts) override
    {
        const auto stereo = [] (SpeakerArrangement a) { return a == SpeakerArr::kStereo; };
        // The counts are tested first, so the arrays are read only when each holds exactly one
        // entry. Anything but stereo in and stereo out is refused.
        return numIns == 1 && numOuts == 1 && stereo (inputs[0]) && stereo (outputs[0]) ? kResultTrue : kResultFalse;
    }
    tresult PLUGIN_API getBusArrangement (BusDirection, int32 index, SpeakerArrangement& arrangement) override
    {
        if (index != 0)
            return kInvalidArgument;
        // The direction is ignored, since input and output are both fixed at stereo.
        arrangement = SpeakerArr::kStereo;
        return kResultOk;
    }
    tresult PLUGIN_API canProcessSampleSize (int32 size) override { return size == kSample32 ? kResultTrue : kResultFalse; }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing (ProcessSetup& setup) override
    {
        // Kept until the next setup, so process can show it beside the mode that arrives with each
        // block.
        setupMode = setup.processMode;
        return kResultOk;
    }
    tresult PLUGIN_API setProcessing (TBool) override { return kResultOk; }
    tresult PLUGIN_API process (ProcessData& data) override
    {
#if defined(PLUMORA_PROBE_CRASHES_IN_PROCESS)
        // Built a second time to crash part-way through a render, as a faulty module would.
        constexpr int blocksBeforeCrash = 40;
        // Counted per instance and before the output checks below, so calls without usable output
        // count too. The first 40 calls pass and the 41st ends the program.
        if (++blocksProcessed > blocksBeforeCrash)
        {
            // PLUMORA_PROBE_ENDING picks how it ends the program instead of crashing.
            const std::string_view ending = std::getenv ("PLUMORA_PROBE_ENDING") != nullptr ? std::getenv ("PLUMORA_PROBE_ENDING") : "";
            // std::exit runs the exit handlers and static destructors, while _exit skips them.
            // With the variable unset or holding any other text, neither test matches and the
            // signal is raised.
            if (ending == "exit")
                std::exit (0);
            if (ending == "_exit")
                _exit (0);
            std::raise (SIGSEGV);
        }
#endif
        // A call without a stereo 32-bit output is accepted and writes nothing, as there is
        // nowhere to put the two values.
        if (data.numOutputs < 1 || data.outputs[0].numChannels < stereoChannels || data.symbolicSampleSize != kSample32)
            return kResultOk;
        // The 32-bit and 64-bit buffer pointers share a union, so this one may be read only after
        // the sample size check above.
        auto** out = data.outputs[0].channelBuffers32;
        for (int32 i = 0; i < data.numSamples; ++i)
        {
            // With a setup mode of 2 the left channel holds 2 * 0.25 = 0.5. The input is not read,
            // and zero samples leave the buffers as they were.
            out[0][i] = (float) setupMode * modeScale;
            out[1][i] = (float) data.processMode * modeScale;
        }
        // Cleared even when real time mode fills both channels with zeros, so the host is told to
        // read the samples rather than assume silence.
        data.outputs[0].silenceFlags = 0;
        return kResultOk;
    }
    uint32 PLUGIN_API getTailSamples() override { return kNoTail; }

    // IEditController: no parameters, no editor.
    tresult PLUGIN_API setComponentState (IBStream*) override { return kResultOk; }
    // With a count of zero no index or ID is valid, so the lookups and the setter below refuse
    // every call.
    int32 PLUGIN_API getParameterCount() override { return 0; }
    tresult PLUGIN_API getParameterInfo (int32, ParameterInfo&) override { return kInvalidArgument; }
    tresult PLUGIN_API getParamStringByValue (ParamID, ParamValue, String128) override { return kInvalidArgument; }
    tresult PLUGIN_API getParamValueByString (ParamID, TChar*, ParamValue&) override { return kInvalidArgument; }
    ParamValue PLUGIN_API normalizedParamToPlain (ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API plainParamToNormalized (ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API getParamNormalized (ParamID) override { return 0.0; }
    tresult PLUGIN_API setParamNormalized (ParamID, ParamValue) override { return kInvalidArgument; }
    tresult PLUGIN_API setComponentHandler (IComponentHandler*) override { return kResultOk; }
    IPlugView* PLUGIN_API createView (FIDString) override { return nullptr; }

private:
    // Starts at 1 for the code that creates the object; createInstance gives that reference back.
    std::atomic<int32> references { 1 };
    // Stays at -1 until setupProcessing runs, so a render that skipped it shows -0.25 on the left,
    // distinct from real time's 0.
    int32 setupMode = -1;
    int blocksProcessed = 0;
};

// Its one instance is a static in GetPluginFactory, so the reference calls return a constant and
// nothing deletes it.
class Factory final : public IPluginFactory
{
public:
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid) || FUnknownPrivate::iidEqual (wanted, IPluginFactory::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; } // lives as long as the module
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        *info = PFactoryInfo ("Vardel Plugins", "", "", PFactoryInfo::kUnicode);
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 1; }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        if (index != 0)
            return kInvalidArgument;
        *info = PClassInfo (probeClass, PClassInfo::kManyInstances, kVstAudioEffectClass, "Plumora Offline Probe");
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (FIDString cid, FIDString wanted, void** obj) override
    {
        *obj = nullptr;
        // The class ID arrives as 16 raw bytes despite its string type, so it is compared as an
        // ID, not as text.
        if (! FUnknownPrivate::iidEqual (cid, probeClass))
            return kInvalidArgument;
        auto* probe = new Probe();
        const auto result = probe->queryInterface (wanted, obj);
        // Drops the creator's reference. After a successful query the count goes from 2 to 1,
        // leaving the caller as owner; after a failed one it goes from 1 to 0, which deletes the
        // probe while obj stays null.
        probe->release();
        return result;
    }
};
} // namespace

// C linkage keeps the names unmangled, since the host looks these functions up by name in the
// loaded library.
extern "C"
{
SMTG_EXPORT_SYMBOL bool ModuleEntry (void*)
{
    // There is nothing to set up, but the host takes false as a failed load.
    return true;
}
SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    return true;
}
SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // Built on the first call and shared by later ones, so the returned pointer is valid while the
    // library stays loaded.
    static Factory factory;
    return &factory;
}
}
