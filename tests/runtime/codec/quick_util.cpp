/*
 * Builds the Record fixture: metadata yields the module and type, then the DER file is decoded
 * into a new value.
 */
#include "runtime/codec/quick_util.hpp"

#include "runtime/dispatch/dispatch.hpp"

namespace tessel::quicktest {

RecordCase recordCase() {
  RecordCase c;
  const OctetString meta = readRecordData("record.meta");
  auto [module, err] = LoadProjectMetadata(meta.data(), meta.size());
  EXPECT_FALSE(err) << err.Message();
  // EXPECT_FALSE doesn't stop the function, so return before module is dereferenced.
  if (err) return c;
  c.module = module;
  c.type = module->GetType(3);  // Record
  c.value = module->NewValue(*c.type);
  const OctetString der = readRecordData("record.der");
  auto [in, werr] = WrapBuffer(der.data(), der.size(), DER);
  EXPECT_FALSE(werr);
  Error e = DecodeValue(*in, c.value.value, *c.type);
  // Not fatal either: after a failed decode the case is still returned.
  EXPECT_FALSE(e) << e.Message();
  return c;
}

}  // namespace tessel::quicktest
