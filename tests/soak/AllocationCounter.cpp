/*
 * Puts each counted allocation or free down to the module whose code made the call. locateModule
 * fills plain address-range tables by walking the loaded libraries, and looks up one function in
 * the plug-in's symbol table on disk. From then on noteCall compares a return address with those
 * tables through originOf and raises one relaxed counter, between a clearCounts and a
 * currentCounts on the same thread. The tables have no lock, so locateModule has to finish before
 * counting starts; until then every address counts as Origin::other.
 */
#include "AllocationCounter.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace plumora::soak
{
namespace
{
struct Range
{
    // Half open: begin belongs to the range and end does not. The default, 0 to 0, therefore
    // contains no address.
    std::uintptr_t begin = 0, end = 0;
};

// Upper limit on the executable segments kept per module; addSegments stops there, so the fixed
// arrays are never overrun.
constexpr std::size_t maxRanges = 8;

// Filled once before any counting starts and only read afterwards.
Range pluginRanges[maxRanges];
std::size_t numPluginRanges = 0;
Range hostRanges[maxRanges];
std::size_t numHostRanges = 0;
Range messagePostRange;
Range loaderRanges[maxRanges];
std::size_t numLoaderRanges = 0;

// Only the counting thread writes these, so plain relaxed atomics are enough.
std::atomic<std::size_t> byPlugin { 0 }, byPluginMessagePost { 0 }, byDynamicLinker { 0 }, byHost { 0 }, byOther { 0 };
// 0 means that no call has been recorded since the last clearCounts.
std::atomic<std::uintptr_t> firstCaller { 0 };

// Runs for every counted call, so it is a plain scan over a few entries that neither locks nor
// allocates.
bool inRanges (const Range* ranges, std::size_t count, std::uintptr_t address) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        if (address >= ranges[i].begin && address < ranges[i].end)
            return true;
    return false;
}
} // namespace

// This is called on behalf of an allocation or free in progress, so it must not allocate itself.
// It does nothing beyond address comparisons and atomic updates.
void noteCall (std::uintptr_t caller) noexcept
{
    switch (originOf (caller))
    {
        case Origin::plugin:
            byPlugin.fetch_add (1, std::memory_order_relaxed);
            break;
        case Origin::pluginMessagePost:
            byPluginMessagePost.fetch_add (1, std::memory_order_relaxed);
            break;
        case Origin::dynamicLinker:
            byDynamicLinker.fetch_add (1, std::memory_order_relaxed);
            break;
        case Origin::host:
            byHost.fetch_add (1, std::memory_order_relaxed);
            break;
        case Origin::other:
            byOther.fetch_add (1, std::memory_order_relaxed);
            break;
    }
    // The exchange succeeds only while firstCaller is still 0, so the first call after clearCounts
    // wins. Later calls fail here and leave the stored address alone.
    std::uintptr_t none = 0;
    firstCaller.compare_exchange_strong (none, caller, std::memory_order_relaxed);
}

namespace
{
// Appends after the entries already counted, so a caller that wants to replace a module's ranges
// sets its count to 0 first.
void addSegments (const dl_phdr_info& info, Range* ranges, std::size_t& count)
{
    for (int i = 0; i < info.dlpi_phnum && count < maxRanges; ++i)
    {
        const auto& header = info.dlpi_phdr[i];
        // Return addresses point into code, so only loaded segments with execute permission
        // matter.
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0)
        {
            // p_vaddr is relative to the load address. A library loaded at 0x7f0000000000 with
            // p_vaddr 0x1000 and p_memsz 0x500 gives 0x7f0000001000 up to, not including,
            // 0x7f0000001500.
            const auto begin = static_cast<std::uintptr_t> (info.dlpi_addr + header.p_vaddr);
            ranges[count++] = { begin, begin + header.p_memsz };
        }
    }
}

struct SearchContext
{
    const char* fragment;
    bool found;
    std::uintptr_t loadAddress;
    // A copy, because the file is opened after the walk over the libraries has ended.
    std::string path;
};

// Called by dl_iterate_phdr once per loaded object. A result other than 0 would end the walk
// early, before the loader or the plug-in might have been seen.
int visitLibrary (dl_phdr_info* info, std::size_t, void* data)
{
    auto& context = *static_cast<SearchContext*> (data);
    const char* name = info->dlpi_name;

    // glibc reports the main program with an empty name. Once its ranges are known, further
    // nameless entries are ignored.
    if (name == nullptr || name[0] == '\0')
    {
        if (numHostRanges == 0)
            addSegments (*info, hostRanges, numHostRanges);
    }
    else if (std::strstr (name, "/ld-linux") != nullptr)
    {
        numLoaderRanges = 0;
        addSegments (*info, loaderRanges, numLoaderRanges);
    }
    else if (std::strstr (name, context.fragment) != nullptr)
    {
        // Starting from 0 makes a second locateModule call replace the ranges. If several
        // libraries match the fragment, the last one visited is kept.
        numPluginRanges = 0;
        addSegments (*info, pluginRanges, numPluginRanges);
        context.found = numPluginRanges > 0;
        context.loadAddress = static_cast<std::uintptr_t> (info->dlpi_addr);
        context.path = name;
    }
    return 0;
}

// The address range of a function in a library's full symbol table (.symtab), which
// keeps the symbols that the library does not export.
Range findFunction (const std::string& path, std::uintptr_t loadAddress, const char* mangledName)
{
    // Reads the file from disk, since .symtab is not part of the mapped segments. A file that
    // cannot be opened gives an empty image and so an empty range.
    std::ifstream file (path, std::ios::binary);
    const std::vector<char> image ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof (Elf64_Ehdr))
        return {};

    const auto& header = *reinterpret_cast<const Elf64_Ehdr*> (image.data());
    if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_shoff + header.e_shnum * sizeof (Elf64_Shdr) > image.size())
        return {};

    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (image.data() + header.e_shoff);
    for (int s = 0; s < header.e_shnum; ++s)
    {
        const auto& table = sections[s];
        // For a symbol table, sh_link is the index of the string table that holds its names.
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= header.e_shnum)
            continue;
        const auto& names = sections[table.sh_link];
        if (table.sh_offset + table.sh_size > image.size() || names.sh_offset + names.sh_size > image.size())
            continue;

        const auto* symbols = reinterpret_cast<const Elf64_Sym*> (image.data() + table.sh_offset);
        const auto count = table.sh_size / sizeof (Elf64_Sym);
        for (std::size_t i = 0; i < count; ++i)
        {
            const auto& symbol = symbols[i];
            if (symbol.st_name >= names.sh_size || ELF64_ST_TYPE (symbol.st_info) != STT_FUNC)
                continue;
            if (std::strcmp (image.data() + names.sh_offset + symbol.st_name, mangledName) == 0)
            {
                // In a shared library st_value is an offset from the load address, so both must be
                // added to match run-time return addresses.
                const auto begin = loadAddress + symbol.st_value;
                return { begin, begin + symbol.st_size };
            }
        }
    }
    return {};
}
} // namespace

// The result depends on the library alone. If the function's symbol is not found, messagePostRange
// stays empty and its allocations count as the plug-in's own.
bool locateModule (const char* fileNameFragment)
{
    SearchContext context { fileNameFragment, false, 0, {} };
    dl_iterate_phdr (visitLibrary, &context);
    if (context.found)
        messagePostRange = findFunction (context.path, context.loadAddress,
                                         "_ZN4juce14MessageManager24postMessageToSystemQueueEPNS0_11MessageBaseE");
    return context.found;
}

void clearCounts() noexcept
{
    byPlugin.store (0, std::memory_order_relaxed);
    byPluginMessagePost.store (0, std::memory_order_relaxed);
    byDynamicLinker.store (0, std::memory_order_relaxed);
    byHost.store (0, std::memory_order_relaxed);
    byOther.store (0, std::memory_order_relaxed);
    firstCaller.store (0, std::memory_order_relaxed);
}

AllocationCounts currentCounts() noexcept
{
    return { byPlugin.load (std::memory_order_relaxed),
             byPluginMessagePost.load (std::memory_order_relaxed),
             byDynamicLinker.load (std::memory_order_relaxed),
             byHost.load (std::memory_order_relaxed),
             byOther.load (std::memory_order_relaxed),
             firstCaller.load (std::memory_order_relaxed) };
}

Origin originOf (std::uintptr_t address) noexcept
{
    // This range lies inside the plug-in's code, so it must be tested before the plug-in ranges or
    // it would never be reported.
    if (address >= messagePostRange.begin && address < messagePostRange.end)
        return Origin::pluginMessagePost;
    if (inRanges (pluginRanges, numPluginRanges, address))
        return Origin::plugin;
    if (inRanges (loaderRanges, numLoaderRanges, address))
        return Origin::dynamicLinker;
    if (inRanges (hostRanges, numHostRanges, address))
        return Origin::host;
    return Origin::other;
}

// Writes for example "path+0x1234 (symbol)", where the offset is counted from the library's load
// base. Text longer than capacity is cut off, and the buffer is returned so that the call can
// stand inside a larger expression.
const char* describeAddress (std::uintptr_t address, char* text, std::size_t capacity)
{
    Dl_info info {};
    if (address != 0 && dladdr (reinterpret_cast<void*> (address), &info) != 0)
    {
        const auto base = reinterpret_cast<std::uintptr_t> (info.dli_fbase);
        std::snprintf (text, capacity, "%s+0x%zx (%s)",
                       info.dli_fname != nullptr ? info.dli_fname : "?",
                       static_cast<std::size_t> (address - base),
                       info.dli_sname != nullptr ? info.dli_sname : "no symbol");
    }
    else
    {
        std::snprintf (text, capacity, "0x%zx", static_cast<std::size_t> (address));
    }
    return text;
}
} // namespace plumora::soak
