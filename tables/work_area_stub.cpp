// Temporary: replaced by the work area implementation.
#include "tables/work_area.h"
namespace tables {
WorkAreaSet::WorkAreaSet(Context& c) : ctx_(c) {}
WorkAreaSet::~WorkAreaSet() = default;
}  // namespace tables
namespace tables {
struct WorkArea::Impl {};
WorkArea::~WorkArea() = default;
}  // namespace tables
