#pragma once
// The image a command is given by name, found as diskqiv finds it: a name without an extension
// means NAME.QIV (in any case of those letters), so `qivtool info backup` reads what
// `diskqiv /A /DF backup` wrote.
#include <string>

// The image a command reads: the name as given where something of that name exists; otherwise,
// for a name without an extension, its completed name where that exists; else the name as given,
// for the failure to name.
std::string FoundImageName(const std::string& given);

// The name an image a command writes is made under: as diskqiv names its image, a name without an
// extension gets ".QIV" (in the case of an image of that name already there), so that diskqiv and
// every command find it again by the name given.
std::string OutputImageName(const std::string& given);

// The image a rescue fills or finishes: as FoundImageName, a name's NAME.part, which a failed
// diskqiv /DF keeps, counting as the name. Where neither exists, the OutputImageName is made.
std::string FoundRescueImageName(const std::string& given);
