// prep/family_patterns.h -- the families' presence patterns of a read table, as families.tsv.
#pragma once

#include <string>

#include "prep/presence_table.h"

// The text of families.tsv (io/family_file.h's format): the header, then one line per family
// row present in at least one genome, in table order: the row's name, escaped, and the labels of
// the genomes carrying it (the labels tree.nwk gives them), with ranges. The number of lines with
// k labels is the spectrum's entry k.
std::string family_patterns_text(const PresenceTable& table);
