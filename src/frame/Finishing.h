// What the processing entry points hand the extractor for the steps after extraction: the
// quality rating and the writers of the two exchange records.
#pragma once

#include "extract/ExtractTemplateLocked.h"

namespace tavrin {

const TemplateFinishing &ProcessingFinishing();

}  // namespace tavrin
