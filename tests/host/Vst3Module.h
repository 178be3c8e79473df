/*
 * Loads the plug-in library, fetches its class factory and builds one component and controller
 * pair from it. Module must be made first and outlive each Plugin, since the Plugin destructor
 * still calls code inside the library. Neither constructor reports a failure: it stops early and
 * leaves the remaining members null or false, so a test checks factory before making a Plugin, and
 * connected before relying on messages between the two halves. Both destructors undo the steps in
 * reverse.
 */
#pragma once

// The built module's library opened the way a Linux VST3 host opens it, and a plug-in
// made from its factory, for tests that talk to it through the VST3 SDK's interfaces
// directly.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

#include <cstring>

namespace plumora::test
{
class Module
{
public:
    Module()
    {
        // RTLD_NOW resolves functions while loading, so a missing symbol fails here and not at its
        // first call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
        handle = dlopen (PLUMORA_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        // The entry function has to run before the factory is asked for. Its result is kept so
        // that ModuleExit is called only after a successful entry.
        if (auto entry = reinterpret_cast<ModuleEntry> (dlsym (handle, "ModuleEntry")))
            entered = entry (handle);
        if (auto get = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory")))
            factory = get();
    }

    ~Module()
    {
        // The order matters: release() and ModuleExit are code in the library, so both must be
        // done before dlclose().
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto exitFn = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exitFn();
        if (handle != nullptr)
            dlclose (handle);
    }

    // A copy would release the factory and close the library a second time.
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;

private:
    using ModuleEntry = bool (*) (void*);
    using GetFactory = Steinberg::IPluginFactory* (*) ();
};
// A component and its edit controller, created, initialised and connected to each
// other as a host does before it asks for the parameters.
class Plugin
{
public:
    explicit Plugin (Steinberg::IPluginFactory& factory)
    {
        for (Steinberg::int32 i = 0; i < factory.countClasses(); ++i)
        {
            Steinberg::PClassInfo info {};
            if (factory.getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory.createInstance (info.cid, Steinberg::Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        if (component == nullptr || component->initialize (nullptr) != Steinberg::kResultOk)
            return;

        Steinberg::TUID controllerId {};
        // The component names the class of its controller, which comes from the same factory. Each
        // step runs only if the one before it succeeded.
        if (component->getControllerClassId (controllerId) != Steinberg::kResultOk
            || factory.createInstance (controllerId, Steinberg::Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != Steinberg::kResultOk
            || controller->initialize (nullptr) != Steinberg::kResultOk)
            return;

        component->queryInterface (Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        // connect() tells one side about the other, so messages both ways need a call on each.
        if (componentPoint != nullptr && controllerPoint != nullptr)
            connected = componentPoint->connect (controllerPoint) == Steinberg::kResultOk
                        && controllerPoint->connect (componentPoint) == Steinberg::kResultOk;
    }

    ~Plugin()
    {
        // The two sides let go of each other while both are still alive; only then are the
        // references from queryInterface() given back and the objects terminated.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    // Both connection points accepted each other.
    bool connected = false;
};
} // namespace plumora::test
