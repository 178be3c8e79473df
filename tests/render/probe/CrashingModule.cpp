// A VST3 module that crashes as the host loads it, as a broken build of a plug-in does:
// the renderer must say so once and leave no file behind.
#include <csignal>

extern "C"
{
__attribute__ ((visibility ("default"))) bool ModuleEntry (void*)
{
    std::raise (SIGSEGV);
    return false;
}

__attribute__ ((visibility ("default"))) void* GetPluginFactory()
{
    std::raise (SIGSEGV);
    return nullptr;
}
}
