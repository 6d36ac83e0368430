// The ids of the built-in example project's type and value entries. Shared by
// the generator that writes its metadata, the command and the tests.
#pragma once

#include <cstdint>

namespace tessel::example {

enum TypeId : std::int64_t {
  PersonnelRecord = 1,
  ChildInformation = 2,
  Name = 3,
  EmployeeNumber = 4,
  Date = 5,
  Order = 6,
  Message = 7,
  Reading = 8,
  Percentage = 9,
  CountryCode = 10,
  Permissions = 11,
  Measurement = 12,
  SensorId = 13,
  Tree = 14,
  Envelope = 15,
};

enum ValueId : std::int64_t {
  JohnSmith = 1,      // the personnel record of the standards' examples
  SampleOrder = 2,    // an Order with every extension addition present
  SampleMessage = 3,  // a Message carrying a Reading
  SampleTree = 4,     // a small Tree, three levels deep
  OrderEnvelope = 5,  // an Envelope of kind 1 carrying the sample Order
  TextEnvelope = 6,   // an Envelope of kind 3 carrying a UTF8String
};

// The values' names, as tool/example.asn assigns them.
struct NamedValue {
  ValueId id;
  const char* name;
};
inline constexpr NamedValue kValueNames[] = {
    {JohnSmith, "johnSmith"},         {SampleOrder, "sampleOrder"},     {SampleMessage, "sampleMessage"},
    {SampleTree, "sampleTree"},       {OrderEnvelope, "orderEnvelope"}, {TextEnvelope, "textEnvelope"},
};

}  // namespace tessel::example
