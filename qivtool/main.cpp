// qivtool: works on QIV floppy images without a floppy drive, and checks a disk against its image.
#include "platform/process.h"
#include "platform/signals.h"
#include "qivtool/complain.h"
#include "qivtool/image_names.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int UsageError = 2;

struct Arguments {
    std::string Image;
    std::vector<std::string> Images;
    std::string Raw;
    std::string Drive;
    bool Force = false;
    bool All = false;
    bool Json = false;
};

// Results go to standard output; a result that could not be written there is a failure too.
int FinishOutput(int status) {
    if (fflush(stdout) != 0 || ferror(stdout)) {
        ComplainErrno("standard output", errno != 0 ? errno : EIO);
        return status == 0 ? 1 : status;
    }
    return status;
}

bool IsSubcommand(CLI::App& app, const std::string& name) {
    for (const CLI::App* subcommand : app.get_subcommands({})) {
        if (subcommand->get_name() == name) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // The guard qiv has too: no output may take the number of a closed standard descriptor, and
    // the signals are recorded for the commands to act on between requests.
    if (!ProcessStart()) {
        return 1;
    }

    CLI::App app{"Reads, checks, unpacks and makes QIV floppy disk images, compares a disk with "
                 "its image, and lists and copies the files on a disk.",
                 "qivtool"};
    app.set_version_flag("--version", "qivtool " QIV_VERSION);
    app.require_subcommand(1);
    app.fallthrough(false);

    Arguments arguments;
    CLI::App* info = app.add_subcommand(
        "info", "Show the header count, the file length and the boot sector's parameters.");
    info->add_option("IMAGE", arguments.Image, "QIV image file")->required();
    info->add_flag("--json", arguments.Json, "one JSON document instead of text");

    CLI::App* verify = app.add_subcommand(
        "verify",
        "Check every record's checksum and the file length of each image; status 0 when all are "
        "whole.");
    verify->add_option("IMAGE", arguments.Images, "QIV image files")->required();
    verify->add_flag("--json", arguments.Json, "one JSON document instead of text");

    CLI::App* extract =
        app.add_subcommand("extract", "Write the raw disk image (N x 512 bytes) of a whole image.");
    extract->add_option("IMAGE", arguments.Image, "QIV image file")->required();
    extract->add_option("RAW", arguments.Raw, "raw disk image to write")->required();
    extract->add_flag("-f,--force", arguments.Force,
                      "write a damaged image too: sectors as stored, zeros for missing records");

    CLI::App* pack =
        app.add_subcommand("pack", "Make a QIV image from a raw disk image, as diskqiv /DF would.");
    pack->add_option("RAW", arguments.Raw, "raw disk image, or a device")->required();
    pack->add_option("IMAGE", arguments.Image, "QIV image file to write")->required();

    CLI::App* compare = app.add_subcommand(
        "compare", "Read a drive, never writing it, and list every sector that differs.");
    compare->add_option("IMAGE", arguments.Image, "QIV image file")->required();
    compare->add_option("DRIVE", arguments.Drive, "block device or raw disk image")->required();
    compare->add_flag("--all", arguments.All, "list every differing sector, not only the first 20");
    compare->add_flag("--json", arguments.Json, "one JSON document instead of text");

    CLI::App* map = app.add_subcommand(
        "map", "Draw the disk, one row per track: good, bad and missing sectors.");
    map->add_option("IMAGE", arguments.Image, "QIV image file")->required();

    CLI::App* files = app.add_subcommand(
        "files", "List every file and folder of the FAT file system on a disk, and what a bad "
                 "sector took.");
    files->add_option("IMAGE", arguments.Image, "QIV image file, drive or raw disk image")
        ->required();
    files->add_flag("--json", arguments.Json, "one JSON document instead of text");

    GetOptions getOptions;
    std::string getImage;
    CLI::App* get = app.add_subcommand(
        "get", "Copy a file off the FAT file system of a disk, or every file with --all.");
    get->add_option("IMAGE", getImage, "QIV image file, drive or raw disk image")->required();
    CLI::Option* getPath =
        get->add_option("PATH", getOptions.Path, "the file on the disk, as files lists it");
    get->add_option("DEST", getOptions.Dest,
                    "the file or folder to write it to (default: its own name here; - for "
                    "standard output)");
    CLI::Option* getAll =
        get->add_option("--all", getOptions.AllInto,
                        "copy every file and folder, with their dates, into this folder")
            ->type_name("DIR");
    getPath->excludes(getAll);
    get->add_flag("-f,--force", getOptions.Force,
                  "write a file that lost sectors too, zeros in their place; with --all, "
                  "cross-linked files past the bound too");
    get->add_flag("--overwrite", getOptions.Overwrite, "replace a file that is there already");

    RescueOptions rescueOptions;
    std::string rescueDrive;
    std::string rescueImage;
    CLI::App* rescue = app.add_subcommand(
        "rescue", "Image a failing disk: read what reads, retry the rest, resume any time.");
    rescue->add_option("DRIVE", rescueDrive, "block device or raw disk image to read")->required();
    rescue->add_option("IMAGE", rescueImage, "QIV image to write, or to go on with")->required();
    rescue
        ->add_option(
            "--retries", rescueOptions.Retries,
            "passes a sector at a time over what is still missing, 1 to 1000000 (default 20)")
        ->check(CLI::Range(1, 1000000).description(""))
        ->type_name("NUMBER");
    rescue
        ->add_option(
            "--sectors", rescueOptions.Sectors,
            "the disk's sector count (1 to 65535), when neither its boot sector nor the drive's "
            "size gives it")
        ->check(CLI::Range(1, 65535).description(""))
        ->type_name("NUMBER");
    rescue
        ->add_option("--mapfile", rescueOptions.Mapfile,
                     "also keep the map of the rescue in GNU ddrescue's mapfile format")
        ->type_name("FILE");
    rescue->add_flag("--json", rescueOptions.Json, "one JSON document instead of text");
    // Set after the subcommands, which would otherwise each repeat it under their own help.
    app.footer("The drive's side is diskqiv's: diskqiv /A /DF NAME copies the floppy in drive A:\n"
               "into NAME.QIV, diskqiv /A /FD NAME writes it back onto a formatted floppy.\n"
               "More: man qivtool, man diskqiv");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) {
            // --help and --version: their text on standard output.
            return FinishOutput(app.exit(error));
        }
        // Both may repeat what was typed: shown escaped, as every name is.
        if (argc > 1 && argv[1][0] != '-' && !IsSubcommand(app, argv[1])) {
            fprintf(stderr, "qivtool: %s: no such subcommand\n", ShownName(argv[1]).c_str());
        } else {
            fprintf(stderr, "qivtool: %s\n", ShownText(error.what()).c_str());
        }
        fprintf(stderr, "Try 'qivtool --help' for more information.\n");
        return UsageError;
    }

    // Image names are found as diskqiv finds them: "backup" is backup.QIV.
    for (CLI::App* reading : {info, extract, compare, map, files}) {
        if (reading->parsed()) {
            arguments.Image = FoundImageName(arguments.Image);
        }
    }
    getImage = FoundImageName(getImage);
    for (std::string& name : arguments.Images) {
        name = FoundImageName(name);
    }
    rescueImage = FoundRescueImageName(rescueImage);

    int status = 1;
    if (info->parsed()) {
        status = RunInfo(arguments.Image.c_str(), arguments.Json);
    } else if (verify->parsed()) {
        status = RunVerify(arguments.Images, arguments.Json);
    } else if (extract->parsed()) {
        status = RunExtract(arguments.Image.c_str(), arguments.Raw.c_str(), arguments.Force);
    } else if (pack->parsed()) {
        status = RunPack(arguments.Raw.c_str(), arguments.Image.c_str());
    } else if (compare->parsed()) {
        status = RunCompare(arguments.Image.c_str(), arguments.Drive.c_str(), arguments.All,
                            arguments.Json);
    } else if (map->parsed()) {
        status = RunMap(arguments.Image.c_str());
    } else if (files->parsed()) {
        status = RunFiles(arguments.Image.c_str(), arguments.Json);
    } else if (get->parsed()) {
        if (getOptions.Path.empty() && getOptions.AllInto.empty()) {
            fprintf(stderr, "qivtool: get needs the PATH of a file, or --all DIR\n");
            fprintf(stderr, "Try 'qivtool --help' for more information.\n");
            return UsageError;
        }
        getOptions.Image = getImage.c_str();
        status = RunGet(getOptions);
    } else if (rescue->parsed()) {
        rescueOptions.Drive = rescueDrive.c_str();
        rescueOptions.Image = rescueImage.c_str();
        for (int i = 0; i < argc; ++i) {
            rescueOptions.CommandLine += (i > 0 ? " " : "") + ShownText(argv[i]);
        }
        status = RunRescue(rescueOptions);
    }
    // A signal that came while the command ran ends it as the signal would, never with success.
    if (PendingSignal() != 0 && (status == 0 || status == 1)) {
        status = 128 + PendingSignal();
    }
    return FinishOutput(status);
}
