#pragma once

// The built module's library opened the way a Linux VST3 host opens it, for tests that
// talk to it through the VST3 SDK's interfaces directly.
#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

namespace plumora::test
{
class Module
{
public:
    Module()
    {
        handle = dlopen (PLUMORA_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        if (auto entry = reinterpret_cast<ModuleEntry> (dlsym (handle, "ModuleEntry")))
            entered = entry (handle);
        if (auto get = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory")))
            factory = get();
    }

    ~Module()
    {
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto exitFn = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exitFn();
        if (handle != nullptr)
            dlclose (handle);
    }

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;

private:
    using ModuleEntry = bool (*) (void*);
    using GetFactory = Steinberg::IPluginFactory* (*) ();
};
} // namespace plumora::test
