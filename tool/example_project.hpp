// The built-in example project, built as descriptors in code: the personnel
// record of the ASN.1 standards' examples and a few types that show what the
// library does. The generator writes its metadata at build time; the tests
// check that loading that metadata gives these descriptors back.
//
//   PersonnelRecord ::= [APPLICATION 0] IMPLICIT SET {
//     name Name, number EmployeeNumber, title [0] VisibleString,
//     dateOfHire [1] Date, nameOfSpouse [2] Name,
//     children [3] IMPLICIT SEQUENCE OF ChildInformation DEFAULT {} }
//   ChildInformation ::= SET { name Name, dateOfBirth [0] Date }
//   Name ::= [APPLICATION 1] IMPLICIT SEQUENCE {
//     givenName VisibleString, initial VisibleString, familyName VisibleString }
//   EmployeeNumber ::= [APPLICATION 2] IMPLICIT INTEGER
//   Date ::= [APPLICATION 3] IMPLICIT VisibleString   -- YYYYMMDD
//   Order ::= SEQUENCE { id INTEGER (1..65535), destination CountryCode,
//     quantity INTEGER (1..1000) DEFAULT 1, urgent BOOLEAN OPTIONAL, ...,
//     note UTF8String OPTIONAL,
//     [[ carrier VisibleString (SIZE (1..32)), tracking OCTET STRING (SIZE (4..16)) OPTIONAL ]] }
//   Message ::= CHOICE { text UTF8String, order Order, reading Reading, ..., ping NULL }
//   Reading ::= SEQUENCE { sensor SensorId, value Measurement,
//     unit PrintableString (SIZE (1..8)), quality Percentage OPTIONAL, flags Permissions }
//   Percentage ::= INTEGER (0..100)
//   CountryCode ::= PrintableString (FROM ("A".."Z") ^ SIZE (2))
//   Permissions ::= BIT STRING { read (0), write (1), execute (2) }
//   Measurement ::= REAL
//   SensorId ::= OBJECT IDENTIFIER
//   Tree ::= SEQUENCE { label VisibleString, branches SEQUENCE OF Tree }
//   MESSAGE-KIND ::= CLASS { &id INTEGER (0..255) UNIQUE, &Payload }
//     WITH SYNTAX { &Payload IDENTIFIED BY &id }
//   Payloads MESSAGE-KIND ::= { { Order IDENTIFIED BY 1 } | { Reading IDENTIFIED BY 2 } |
//     { UTF8String IDENTIFIED BY 3 } | { NULL IDENTIFIED BY 4 } }
//   Envelope ::= SEQUENCE {
//     kind MESSAGE-KIND.&id ({Payloads}),
//     payload MESSAGE-KIND.&Payload ({Payloads}{@kind}),
//     sender OCTET STRING (CONTAINING Name), ... }
//
// The class and its object set are not types: they reach the project as the
// rows of Envelope's kind (a field fixed by the table, one permitted kind per
// object) and of its payload (an open type whose row is picked by the
// unaligned-PER encoding of kind).
//
// The SETs list their components in the canonical order of their tags
// (APPLICATION before context-specific), the order in which PER encodes them.
#pragma once

#include <vector>

#include "runtime/meta/project.hpp"
#include "tessel/error.hpp"

namespace tessel::example {

// The type entries, with every reference linked to its entry.
std::vector<TypeEntry> types();

// The stored values, in unaligned PER, encoded from host values with the
// descriptors of `entries` (the result of types()).
Result<std::vector<ValueEntry>> values(const std::vector<TypeEntry>& entries);

}  // namespace tessel::example
