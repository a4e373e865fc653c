// Reads arbitrary bytes as a journal left in a destination, as the next run
// reads one: the records found must encode back to the very bytes they were
// read from (nothing invented, nothing skipped), and their plan must hold.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<journal::Record> records = journal::Decode(bytes);
  std::string again;
  for (const journal::Record& record : records) again += journal::Encode(record);
  if (bytes.substr(0, again.size()) != again) std::abort();
  const journal::Plan plan = journal::PlanOf(records);
  if (plan.staged.size() + plan.newFiles.size() + plan.folders.size() > records.size()) std::abort();
  return 0;
}
