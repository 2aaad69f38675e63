#pragma once
// What verify --manifest checks: the files a manifest in sha256sum's form (BagIt's) lists, each
// path taken from the manifest's own folder, and behind them the images in that folder's tree that
// it does not list.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct ManifestItem {
    std::string Path;   // to open: the manifest's folder and the path it lists
    std::string Listed; // the path the manifest lists, decoded; empty for an image it does not list
    std::string Digest; // the SHA-256 listed, lower-case hex; empty for an image it does not list
    bool Image = false; // named as an image: IsImageName
};

// An image file by its name: one that ends in ".QIV", in any case of those letters, as diskqiv
// names its images and as they come off DOS media. A NAME.QIV.part, a record or a map beside an
// image is no image.
bool IsImageName(std::string_view path);

// The manifest `name` read: every entry in the manifest's order, then the images under its folder
// that it does not list, in the order of their paths. False, with the reason said on standard
// error, when the manifest cannot be read or a line of it is no entry, lists a path outside its
// folder or lists a path twice. A folder of the tree that cannot be read is said on standard error
// too and sets `treeUnread`: images in it may go unnoticed.
bool ReadManifestItems(const char* name, std::vector<ManifestItem>& items, bool& treeUnread);
