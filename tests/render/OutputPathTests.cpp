// Where the renderer agrees to write: never onto its input, however the path is spelled,
// and only where a file can be made.
#include "Options.h"
#include "OutputPaths.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fstream>

namespace
{
namespace fs = std::filesystem;
using plumora::render::checkOutputPath;

// Gives each test a fresh folder with a real input file in it, since links can be made and file
// identities compared only for files that exist. A check that returns no value means the path was
// accepted.
class RenderOutputPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path (juce::File::createTempFile ("render-paths").getFullPathName().toStdString());
        fs::create_directories (folder / "sub");
        input = folder / "take.wav";
        std::ofstream (input) << "audio";
    }

    void TearDown() override { fs::remove_all (folder); }

    std::optional<std::string> check (const fs::path& output) const
    {
        return checkOutputPath (input, output, plumora::render::picturePathFor (output));
    }

    fs::path folder, input;
};

// The assertion leaves just this helper when there is no problem text, so the dereference below is
// never reached empty and the calling test goes on to its next path.
void expectRefused (const std::optional<std::string>& problem, const std::string& says)
{
    ASSERT_TRUE (problem.has_value()) << "accepted, expected: " << says;
    EXPECT_NE (problem->find (says), std::string::npos) << *problem;
}

TEST_F (RenderOutputPaths, TheInputItselfIsRefusedHoweverItIsNamed)
{
    expectRefused (check (input), "is the input");
    expectRefused (check (folder / "sub" / ".." / "take.wav"), "is the input");

    const auto viaSymlink = folder / "link.wav";
    fs::create_symlink (input, viaSymlink);
    expectRefused (check (viaSymlink), "is the input");

    const auto viaLinkedFolder = folder / "linked";
    fs::create_directory_symlink (folder, viaLinkedFolder);
    expectRefused (check (viaLinkedFolder / "take.wav"), "is the input");

    // A hard link has a path of its own that resolves to nothing else, so comparing resolved paths
    // would miss it; the files' identity has to be compared.
    const auto hardLink = folder / "hard.wav";
    fs::create_hard_link (input, hardLink);
    expectRefused (check (hardLink), "is the input");

    // The working directory belongs to the whole process, so it is restored before the result is
    // judged.
    const auto cwd = fs::current_path();
    fs::current_path (folder / "sub");
    const auto relative = check ("../take.wav");
    fs::current_path (cwd);
    expectRefused (relative, "is the input");
}

TEST_F (RenderOutputPaths, APictureThatWouldLandOnTheInputIsRefused)
{
    const auto pictureInput = folder / "scan.png";
    std::ofstream (pictureInput) << "not really a picture";
    // Called directly because check() fixes the input to take.wav. The audio path is harmless
    // here; the picture path alone collides.
    expectRefused (checkOutputPath (pictureInput, folder / "scan.wav", folder / "scan.png"), "would overwrite the input");
}

TEST_F (RenderOutputPaths, PlacesWhereNoFileCanBeMadeAreRefused)
{
    expectRefused (check (folder / "missing" / "out.wav"), "the folder '" + (folder / "missing").string() + "' does not exist");
    expectRefused (check (input / "out.wav"), "is not a folder");
    fs::create_directory (folder / "dir.wav");
    expectRefused (check (folder / "dir.wav"), "it is a folder");
    // The audio path is free this time, so the refusal has to come from the picture derived from
    // it.
    fs::create_directory (folder / "out.png");
    expectRefused (check (folder / "out.wav"), "cannot write the picture '" + (folder / "out.png").string() + "': it is a folder");
}

TEST_F (RenderOutputPaths, NewFilesAndEarlierRendersAreFine)
{
    EXPECT_EQ (check (folder / "out.wav"), std::nullopt);
    EXPECT_EQ (check (folder / "OUT.WAV"), std::nullopt);
    std::ofstream (folder / "earlier.wav") << "old render";
    EXPECT_EQ (check (folder / "earlier.wav"), std::nullopt);
    // Without an input or a picture there is nothing to collide with, and the output path is
    // judged alone.
    EXPECT_EQ (checkOutputPath (std::nullopt, folder / "demo.wav", std::nullopt), std::nullopt);
}
} // namespace
