// qivtool: works on QIV floppy images without a floppy drive, and checks a disk against its image.
#include "convert/batch.h"
#include "image/reader.h"
#include "image/tool_commands.h"
#include "platform/drive_settings.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "qivtool/complain.h"
#include "qivtool/image_names.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Kept apart from 1, which a command gives for a failure, so that a script can tell a mistyped
// call from a damaged image.
constexpr int UsageError = 2;

struct Arguments {
    std::string Image;
    std::vector<std::string> Images;
    std::string Raw;
    std::string Drive;
    bool Force = false;
    bool All = false;
    bool Json = false;
    std::string Geometry; // --geometry, empty when not given
};

// Results go to standard output; a result that could not be written there is a failure too.
int FinishOutput(int status) {
    // ferror finds a write that failed earlier, which a flush that now succeeds would not show.
    // errno may be 0 by then, so EIO stands in. A status that already tells of a failure is kept.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        ComplainErrno("standard output", errno != 0 ? errno : EIO);
        return status == 0 ? 1 : status;
    }
    return status;
}

// The most standard input is taken to hold as an image or a disk: the largest image, and room for
// the padding old transfers put behind it.
constexpr int64_t LargestInput = ImageLengthFor(HighestHeaderCount) + 65536;

// "-" as an input: standard input, taken once as a file that every read of the command can open
// (a pipe's bytes kept in memory), and shown as "standard input"; never a terminal. `taken` holds
// the name it is opened by once it is taken, for every argument that gives "-".
bool TakeStandardInput(std::string& name, std::string& taken) {
    if (name != "-") {
        return true;
    }
    if (taken.empty()) {
        if (StandardInputIsTerminal()) {
            Complain("standard input", "is a terminal; give the image or the disk through a file "
                                       "or a pipe");
            return false;
        }
        char path[64];
        const int error = StandardInputAsFile(path, sizeof path, LargestInput);
        if (error == EINTR) {
            return false; // a signal ended the wait: the command ends as the signal asks
        }
        if (error == EFBIG) {
            Complain("standard input",
                     "holds more than %" PRId64 " bytes, more than any image or disk",
                     LargestInput);
            return false;
        }
        if (error != 0) {
            ComplainErrno("standard input", error);
            return false;
        }
        taken = path;
    }
    name = taken;
    return true;
}

// "-" where no stream can serve: the command line is wrong, and says why.
bool RefuseStream(const std::string& name, const char* what, const char* why) {
    if (name != "-") {
        return false;
    }
    fprintf(stderr, "qivtool: -: %s: %s\n", what, why);
    fprintf(stderr, "Try 'qivtool --help' for more information.\n");
    return true;
}

// A subcommand's line in --help, from the table diskqiv's --help names them from.
std::string Summary(std::string_view name) {
    std::string summary(ToolCommandSummary(name));
    if (!summary.empty()) {
        summary[0] = static_cast<char>(toupper(static_cast<unsigned char>(summary[0])));
    }
    return summary;
}

bool IsSubcommand(CLI::App& app, const std::string& name) {
    // The empty filter asks CLI11 for every subcommand; called without an argument, it would give
    // only those parsed so far.
    for (const CLI::App* subcommand : app.get_subcommands({})) {
        if (subcommand->get_name() == name) {
            return true;
        }
    }
    return false;
}

// The command line for a mapfile's comments, each word escaped as every name qivtool shows.
std::string EscapedCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            line += ' ';
        }
        line += ShownText(argv[i]);
    }
    return line;
}

// The words as given, for an acquisition record.
std::string TypedCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

// A drive that a run killed before its end left with the floppy driver's settings changed gets
// the driver's own back before it is read, and the user hears of it.
void MendLeftDriveSettings(const std::string& path) {
    if (DriveMendLeftSettings(path.c_str())) {
        Complain(path.c_str(), "%s", DriveSettingsMendedText);
    }
    if (DriveMendLeftGeometry(path.c_str())) {
        Complain(path.c_str(), "%s", DriveGeometryMendedText);
    }
}

// --geometry NAME: a format of the table, by its name or the floppy driver's.
CLI::Option* AddGeometryOption(CLI::App* command, std::string& name) {
    return command
        ->add_option("--geometry", name,
                     "read the disk as a floppy of this format (qivtool formats lists them), "
                     "whatever its boot sector gives")
        ->check(CLI::Validator(
            [](const std::string& given) {
                return FloppyFormatNamed(given) != nullptr
                           ? std::string()
                           : "no floppy format is named " + given + "; qivtool formats lists them";
            },
            "", ""))
        ->type_name("FORMAT");
}

const FloppyFormat* FormatNamed(const std::string& name) {
    return name.empty() ? nullptr : FloppyFormatNamed(name);
}

// The command line parsed and its subcommand run: the status the program ends with.
int RunQivtool(int argc, char** argv) {
    CLI::App app{"Reads, checks, unpacks and makes QIV floppy disk images, compares a disk with "
                 "its image, and lists and copies the files on a disk.",
                 "qivtool"};
    app.set_version_flag("--version", "qivtool " QIV_VERSION);
    app.require_subcommand(1);
    app.fallthrough(false);

    Arguments arguments;
    CLI::App* info = app.add_subcommand("info", Summary("info"));
    info->add_option("IMAGE", arguments.Image, "QIV image file; - for standard input")->required();
    info->add_flag("--json", arguments.Json, "one JSON document instead of text");

    VerifyOptions verifyOptions;
    CLI::App* verify = app.add_subcommand("verify", Summary("verify"));
    verify->add_option("IMAGE", arguments.Images, "QIV image files; - for standard input");
    // IMAGE and --manifest exclude each other; that is checked after the parse, as CLI11's own
    // note of it would push both help lines out of their columns.
    verify
        ->add_option("--manifest", verifyOptions.Manifest,
                     "check every file a SHA-256 manifest (sha256sum's, BagIt's) lists against "
                     "its digest, and name the images in its folder it does not list")
        ->type_name("FILE");
    verify
        ->add_option("-j,--jobs", verifyOptions.Jobs,
                     "images checked at once, 1 to 1024 (default: one for each processor online)")
        ->check(CLI::Range(1, 1024).description(""))
        ->type_name("NUMBER");
    verify->add_flag("--json", arguments.Json, "one JSON document instead of text");

    CLI::App* extract = app.add_subcommand("extract", Summary("extract"));
    extract->add_option("IMAGE", arguments.Image, "QIV image file; - for standard input")
        ->required();
    extract->add_option("RAW", arguments.Raw, "raw disk image to write; - for standard output")
        ->required();
    extract->add_flag("-f,--force", arguments.Force,
                      "write a damaged image too: sectors as stored, zeros for missing records");

    CLI::App* pack = app.add_subcommand("pack", Summary("pack"));
    pack->add_option("RAW", arguments.Raw, "raw disk image, or a device; - for standard input")
        ->required();
    pack->add_option("IMAGE", arguments.Image,
                     "QIV image to write (NAME: NAME.QIV); - for standard output")
        ->required();

    CLI::App* compare = app.add_subcommand("compare", Summary("compare"));
    compare
        ->add_option(
            "IMAGE", arguments.Image,
            "QIV image file, or the drive when the other is the image; - for standard input")
        ->required();
    compare
        ->add_option("DRIVE", arguments.Drive,
                     "block device, raw disk image, or a second QIV image; - for standard input")
        ->required();
    compare->add_flag("--all", arguments.All, "list every differing sector, not only the first 20");
    AddGeometryOption(compare, arguments.Geometry);
    compare->add_flag("--json", arguments.Json, "one JSON document instead of text");

    CLI::App* map = app.add_subcommand("map", Summary("map"));
    map->add_option("IMAGE", arguments.Image, "QIV image file; - for standard input")->required();

    CLI::App* files = app.add_subcommand("files", Summary("files"));
    files
        ->add_option("IMAGE", arguments.Image,
                     "QIV image file, drive or raw disk image; - for standard input")
        ->required();
    files->add_flag("--json", arguments.Json, "one JSON document instead of text");
    AddGeometryOption(files, arguments.Geometry);

    GetOptions getOptions;
    std::string getImage;
    CLI::App* get = app.add_subcommand("get", Summary("get"));
    get->add_option("IMAGE", getImage,
                    "QIV image file, drive or raw disk image; - for standard input")
        ->required();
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
    AddGeometryOption(get, arguments.Geometry);

    RescueOptions rescueOptions;
    std::string rescueDrive;
    std::string rescueImage;
    CLI::App* rescue = app.add_subcommand("rescue", Summary("rescue"));
    rescue->add_option("DRIVE", rescueDrive, "block device or raw disk image to read")->required();
    rescue
        ->add_option("IMAGE", rescueImage, "QIV image to write (NAME: NAME.QIV), or to go on with")
        ->required();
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
    AddGeometryOption(rescue, arguments.Geometry);

    CLI::App* formats = app.add_subcommand("formats", Summary("formats"));
    formats->add_flag("--json", arguments.Json, "one JSON document instead of text");
    bool noRecord = false;
    rescue->add_flag("--no-record", noRecord,
                     "write no acquisition record (IMAGE.dfxml, DFXML) beside the image");
    BatchOptions batchOptions;
    std::string batchDrive;
    std::string batchFolder;
    CLI::App* batch = app.add_subcommand("batch", Summary("batch"));
    batch->add_option("DRIVE", batchDrive, "block device or raw disk image to read each disk from")
        ->required();
    batch->add_option("FOLDER", batchFolder, "the BagIt bag the images go into (made if new)")
        ->required();
    batch
        ->add_option("--retries", batchOptions.Retries,
                     "passes a sector at a time over what is still missing of each disk, 1 to "
                     "1000000 (default 20)")
        ->check(CLI::Range(1, 1000000).description(""))
        ->type_name("NUMBER");
    batch
        ->add_option("--prefix", batchOptions.Prefix,
                     "the images' names: PREFIX-0001.QIV, PREFIX-0002.QIV, ... (default DISK)")
        ->type_name("PREFIX");
    batch->add_flag("--ask", batchOptions.Ask, "ask for each disk's name instead");
    batch->add_option("--count", batchOptions.Count, "end after this many disks, 1 to 1000000")
        ->check(CLI::Range(1, 1000000).description(""))
        ->type_name("NUMBER");
    batch->add_flag("--json", batchOptions.Json, "the summary as one JSON document");
    bool batchNoRecord = false;
    batch->add_flag("--no-record", batchNoRecord,
                    "write no acquisition record (NAME.QIV.dfxml) beside the images");
    RestoreOptions restoreOptions;
    std::string restoreImage;
    std::string restoreDrive;
    CLI::App* restore = app.add_subcommand("restore", Summary("restore"));
    restore->add_option("IMAGE", restoreImage, "QIV image file to write onto the disk")->required();
    restore->add_option("DRIVE", restoreDrive, "block device or raw disk image to write")
        ->required();
    restore->add_flag("--format", restoreOptions.Format,
                      "format every track in the image's format first (the PC floppy driver's "
                      "drives)");
    restore->add_flag("--force", restoreOptions.Force,
                      "write over a disk whose boot sector gives another size too");
    restore
        ->add_option("--geometry", restoreOptions.Geometry,
                     "the floppy format, for an image whose boot sector names none")
        ->type_name("NAME");
    restore
        ->add_option("--rewrites", restoreOptions.Rewrites,
                     "times a track that does not read back as written is written again, 0 to "
                     "100 (default 3)")
        ->check(CLI::Range(0, 100).description(""))
        ->type_name("NUMBER");
    restore->add_flag("--json", restoreOptions.Json, "one JSON document instead of text");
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

    // "-" is standard input wherever an image or a disk is read, standard output where extract,
    // pack and get write theirs; a rescue reads its drive again and again and fills its image and
    // its mapfile in place: no stream serves them.
    if (verify->parsed() && arguments.Images.empty() == verifyOptions.Manifest.empty()) {
        fprintf(stderr, arguments.Images.empty()
                            ? "qivtool: verify needs an IMAGE, or --manifest FILE\n"
                            : "qivtool: verify takes the images of --manifest FILE or IMAGEs "
                              "named, not both\n");
        fprintf(stderr, "Try 'qivtool --help' for more information.\n");
        return UsageError;
    }
    if (RefuseStream(verifyOptions.Manifest, "the manifest",
                     "the paths it lists start at its folder, which a stream has not; name the "
                     "file") ||
        RefuseStream(
            rescueDrive, "the drive",
            "a rescue reads it again and again, and standard input reads once; name the drive") ||
        RefuseStream(rescueImage, "the image",
                     "a rescue fills it in place and goes on with it later; name a file") ||
        RefuseStream(rescueOptions.Mapfile, "the mapfile",
                     "a rescue rewrites it as it goes; name a file") ||
        RefuseStream(restoreImage, "the image",
                     "a restore reads it twice, to prove it and to write it; name a file") ||
        RefuseStream(restoreDrive, "the drive", "a restore writes a disk; name the drive")) {
        return UsageError;
    }
    if (RefuseStream(batchDrive, "the drive",
                     "a batch reads one disk after another from it; name the drive") ||
        RefuseStream(batchFolder, "the folder", "a batch fills a folder; name one")) {
        return UsageError;
    }
    if (batch->parsed()) {
        const char* problem = BoxNameProblem(BoxImageName(batchOptions.Prefix, 1));
        if (problem != nullptr) {
            fprintf(stderr, "qivtool: --prefix %s: the images' names %s\n",
                    ShownText(batchOptions.Prefix).c_str(), problem);
            fprintf(stderr, "Try 'qivtool --help' for more information.\n");
            return UsageError;
        }
    }
    std::string standardInput;
    bool taken = true;
    for (std::string* name : {&arguments.Image, &arguments.Drive, &getImage}) {
        taken = taken && (pack->parsed() || TakeStandardInput(*name, standardInput));
    }
    for (std::string& name : arguments.Images) {
        taken = taken && TakeStandardInput(name, standardInput);
    }
    if (!taken) {
        return PendingSignal() != 0 ? 128 + PendingSignal() : 1;
    }

    // Image names are found as diskqiv finds them: "backup" is backup.QIV.
    for (CLI::App* reading : {info, extract, compare, map, files}) {
        if (reading->parsed()) {
            arguments.Image = FoundImageName(arguments.Image);
        }
    }
    if (compare->parsed()) {
        arguments.Drive = FoundImageName(arguments.Drive); // either side may be the image
    }
    getImage = FoundImageName(getImage);
    for (std::string& name : arguments.Images) {
        name = FoundImageName(name);
    }
    // An image written is named as diskqiv names it: "backup" makes backup.QIV.
    if (pack->parsed() && arguments.Image != "-") {
        arguments.Image = OutputImageName(arguments.Image);
    }
    rescueImage = FoundRescueImageName(rescueImage);
    restoreImage = FoundImageName(restoreImage);

    if (rescue->parsed()) {
        MendLeftDriveSettings(rescueDrive);
    } else if (batch->parsed()) {
        MendLeftDriveSettings(batchDrive);
    } else if (compare->parsed()) {
        // Either side may be the drive.
        MendLeftDriveSettings(arguments.Image);
        MendLeftDriveSettings(arguments.Drive);
    } else if (pack->parsed()) {
        MendLeftDriveSettings(arguments.Raw);
    } else if (files->parsed()) {
        MendLeftDriveSettings(arguments.Image);
    } else if (get->parsed()) {
        MendLeftDriveSettings(getImage);
    } else if (restore->parsed()) {
        MendLeftDriveSettings(restoreDrive);
    }

    int status = 1;
    if (info->parsed()) {
        status = RunInfo(arguments.Image.c_str(), arguments.Json);
    } else if (verify->parsed()) {
        verifyOptions.Images = arguments.Images;
        verifyOptions.Json = arguments.Json;
        status = RunVerify(verifyOptions);
    } else if (extract->parsed()) {
        status = RunExtract(arguments.Image.c_str(), arguments.Raw.c_str(), arguments.Force);
    } else if (pack->parsed()) {
        status = RunPack(arguments.Raw.c_str(), arguments.Image.c_str());
    } else if (compare->parsed()) {
        status = RunCompare(arguments.Image.c_str(), arguments.Drive.c_str(), arguments.All,
                            arguments.Json, FormatNamed(arguments.Geometry));
    } else if (formats->parsed()) {
        status = RunFormats(arguments.Json);
    } else if (map->parsed()) {
        status = RunMap(arguments.Image.c_str());
    } else if (files->parsed()) {
        status = RunFiles(arguments.Image.c_str(), arguments.Json, FormatNamed(arguments.Geometry));
    } else if (get->parsed()) {
        if (getOptions.Path.empty() && getOptions.AllInto.empty()) {
            fprintf(stderr, "qivtool: get needs the PATH of a file, or --all DIR\n");
            fprintf(stderr, "Try 'qivtool --help' for more information.\n");
            return UsageError;
        }
        getOptions.Image = getImage.c_str();
        getOptions.Format = FormatNamed(arguments.Geometry);
        status = RunGet(getOptions);
    } else if (rescue->parsed()) {
        rescueOptions.Drive = rescueDrive.c_str();
        rescueOptions.Format = FormatNamed(arguments.Geometry);
        rescueOptions.Image = rescueImage.c_str();
        rescueOptions.CommandLine = EscapedCommandLine(argc, argv);
        rescueOptions.TypedCommandLine = TypedCommandLine(argc, argv);
        rescueOptions.Record = !noRecord;
        status = RunRescue(rescueOptions);
    } else if (batch->parsed()) {
        batchOptions.Drive = batchDrive.c_str();
        batchOptions.Folder = batchFolder.c_str();
        batchOptions.CommandLine = EscapedCommandLine(argc, argv);
        batchOptions.TypedCommandLine = TypedCommandLine(argc, argv);
        batchOptions.Record = !batchNoRecord;
        status = RunBatch(batchOptions);
    } else if (restore->parsed()) {
        restoreOptions.Image = restoreImage.c_str();
        restoreOptions.Drive = restoreDrive.c_str();
        status = RunRestore(restoreOptions);
    }
    // A signal that came while the command ran ends it as the signal would, never with success.
    if (PendingSignal() != 0 && (status == 0 || status == 1)) {
        status = 128 + PendingSignal();
    }
    return FinishOutput(status);
}

} // namespace

int main(int argc, char** argv) {
    // The guard qiv has too: no output may take the number of a closed standard descriptor, and
    // the signals are recorded for the commands to act on between requests.
    if (!ProcessStart()) {
        return 1;
    }
    // Every subcommand returns here: the one way out gives back what the run changed in the
    // floppy driver, on every path (a signal that ends the run gives it back in its handler).
    ProcessEnd(RunQivtool(argc, argv));
}
