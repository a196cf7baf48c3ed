// Checking a compound index: the shape of each tag's tree (sibling chains,
// interior entries equal to the last entry of their child, free-space
// fields, key order, one depth for every leaf) and, against its table, that
// each tag holds exactly the keys of the records that pass its FOR
// condition, ordered by key then record number. Every difference becomes
// one line of the report; a damaged page is reported, never followed.
#pragma once
#include <string>
#include <vector>

#include "tables/cdx_builder.h"
#include "tables/cdx_file.h"

namespace tables {
class WorkArea;
}

namespace tables::cdx {

struct TagCheck {
  std::vector<std::string> problems;
  std::vector<Entry> entries;  // the keys in tree order (as far as readable)
};

// Reads the tree of the tag whose header is at `headerOff` straight from the
// file and checks its shape.
TagCheck checkTag(File& f, uint32_t headerOff, const std::string& name, char type);

// Compares the keys a tag holds with the keys its records give (`expected`,
// sorted). One line per missing, extra or misplaced key.
std::vector<std::string> compareKeys(const std::string& name, char type,
                                     const std::vector<Entry>& actual, const KeySet& expected);

}  // namespace tables::cdx

namespace tables {

// Checks every tag of the bag at `bagPath` against the table open in `wa`
// (keys and FOR conditions evaluated on each of its records, deleted ones
// too). Returns the differences; empty when the bag matches. A bag that
// cannot be opened or read at all is a RuntimeError.
std::vector<std::string> verifyBag(WorkArea& wa, const std::string& bagPath);

// A quick look before the whole check, for a bag whose table is not known:
// false when some tag's first or last entry does not name a record of the
// table open in `wa` with the stored key (a bag of another table, almost
// always); true says nothing more. A bag whose expressions do not compile
// against the table is a RuntimeError, as for verifyBag.
bool bagEndsMatch(WorkArea& wa, const std::string& bagPath);

}  // namespace tables
