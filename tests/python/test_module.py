"""The module beyond the oracle table: asn1tools' interface (arguments,
exceptions and their bases, .types), errors that carry paths and offsets,
Python objects of the wrong type, shipped metadata, the dump, and threads."""

import datetime
import os
import threading

import pytest

import tessel
from conftest import SHARED

PEERTEST = os.path.join(SHARED, 'peers', 'examples', 'peertest.asn')
RECORD = {
    'id': 1234, 'delta': -5, 'big': -1234567890123, 'flag': True, 'nothing': None,
    'name': 'hello world', 'data': b'\x01\x02\x03\xff', 'bits': (b'\xa5\xf0', 12),
    'vbits': (b'\xa0', 3), 'color': 'blue', 'ratio': 3.25, 'oid': '1.2.840.113549.1.1.11',
    'shapes': [('circle', 500), ('rect', {'w': 10, 'h': 20}), ('label', 'abc'), ('poly', [1, -2, 3])],
    'tags': ['a', 'bb'], 'version': 2, 'extra': True, 'more': b'\xde\xad',
}
CODECS = ['ber', 'cer', 'der', 'per', 'uper', 'oer', 'xer', 'jer', 'avn']

SMALL = '''
Small DEFINITIONS AUTOMATIC TAGS ::= BEGIN
  T ::= SEQUENCE {
    n INTEGER (0..10),
    s IA5String (SIZE (1..4)),
    r REAL,
    u UTCTime OPTIONAL,
    g GeneralizedTime OPTIONAL,
    l SEQUENCE OF INTEGER OPTIONAL,
    e ENUMERATED { one(1), two(2) } DEFAULT two
  }
  Big ::= INTEGER
  Rel ::= RELATIVE-OID
  Holder ::= SEQUENCE { id OBJECT IDENTIFIER, body OCTET STRING (CONTAINING T) }
  Any ::= SEQUENCE { tag INTEGER, payload ANY }
END
'''


@pytest.fixture(scope='module')
def peer():
    if not os.path.exists(PEERTEST):
        pytest.skip('no ' + PEERTEST)
    return {c: tessel.compile_files(PEERTEST, c) for c in CODECS}


@pytest.fixture(scope='module')
def small():
    return {c: tessel.compile_string(SMALL, c) for c in CODECS}


def test_exception_classes_follow_asn1tools():
    for cls in (tessel.CompileError, tessel.EncodeError, tessel.DecodeError, tessel.ConstraintsError):
        assert issubclass(cls, tessel.Error) and issubclass(cls, Exception)
    assert tessel.ParseError is tessel.CompileError


def test_every_codec_round_trips_the_record(peer):
    for codec, spec in peer.items():
        encoded = spec.encode('Record', RECORD)
        assert isinstance(encoded, bytes)
        assert spec.decode('Record', encoded) == RECORD, codec
        assert spec.decode_with_length('Record', encoded) == (RECORD, len(encoded)), codec
        compiled = spec.types['Record']
        assert compiled.name == 'Record' and compiled.type.type_name == 'SEQUENCE'
        assert compiled.decode(compiled.encode(RECORD)) == RECORD


def test_types_and_modules(peer):
    spec = peer['uper']
    assert sorted(spec.types) == ['Color', 'Record', 'Shape']
    assert sorted(spec.modules['PeerTest']) == ['Color', 'Record', 'Shape']
    assert spec.types['Shape'].type.type_name == 'CHOICE'
    # asn1tools' repr: class, name and members.
    assert repr(spec.types['Shape']) == ("Choice(Shape, [Integer(circle), Sequence(rect, [Integer(w), Integer(h)]), "
                                         "IA5String(label), SequenceOf(poly, Integer())])")
    nodes = tessel.compile_string('R DEFINITIONS ::= BEGIN Node ::= SEQUENCE { v INTEGER, next Node OPTIONAL } END')
    assert repr(nodes.types['Node'].type) == 'Sequence(Node, [Integer(v), Recursive(next)])'
    with pytest.raises(tessel.EncodeError, match="Type 'Nope' not found"):
        spec.encode('Nope', {})
    with pytest.raises(tessel.DecodeError, match="Type 'Nope' not found"):
        spec.decode('Nope', b'')


def test_names_two_modules_share():
    # Left out of .types as asn1tools does; in .modules and by Module.Name.
    spec = tessel.compile_string('A DEFINITIONS ::= BEGIN T ::= INTEGER U ::= BOOLEAN END '
                                 'B DEFINITIONS ::= BEGIN T ::= IA5String END', 'ber')
    assert sorted(spec.types) == ['U']
    assert spec.modules['A']['T'].encode(5) == spec.encode('A.T', 5) == b'\x02\x01\x05'
    assert spec.modules['B']['T'].decode(spec.encode('B.T', 'x')) == 'x'


def test_text_rules_take_str_and_indent(peer):
    jer = peer['jer']
    text = jer.encode('Record', RECORD).decode()
    assert jer.decode('Record', text) == RECORD
    assert b'\n' in jer.encode('Record', RECORD, indent=4)


def test_values_of_every_python_kind(small):
    value = {'n': 7, 's': 'abcd', 'r': float('inf'), 'u': datetime.datetime(2024, 1, 2, 3, 4, 5),
             'g': datetime.datetime(2024, 1, 2, 3, 4, 5, 250000, tzinfo=datetime.timezone(datetime.timedelta(hours=2))),
             'l': [0, -1, 2 ** 100], 'e': 'one'}
    for codec, spec in small.items():
        got = spec.decode('T', spec.encode('T', value))
        if codec in ('cer', 'der', 'per', 'uper'):
            # CER, DER and PER times are in UTC: asn1tools gives them as naive datetimes.
            assert got == dict(value, g=datetime.datetime(2024, 1, 2, 1, 4, 5, 250000)), codec
        else:
            assert got == value, codec
        nan = spec.decode('T', spec.encode('T', dict(value, r=float('nan'))))['r']
        assert nan != nan
        # An absent DEFAULT comes back with its value, as in asn1tools.
        assert spec.decode('T', spec.encode('T', {'n': 0, 's': 'a', 'r': 0.5}))['e'] == 'two'
        assert spec.decode('Big', spec.encode('Big', -2 ** 200)) == -2 ** 200
        assert spec.decode('Rel', spec.encode('Rel', '5.18446744073709551616')) == '5.18446744073709551616'


def test_containing_and_any_keep_octets(small):
    spec = small['der']
    inner = spec.encode('T', {'n': 1, 's': 'a', 'r': 1.0})
    holder = {'id': '1.2.3', 'body': inner}
    assert spec.decode('Holder', spec.encode('Holder', holder)) == holder
    anything = {'tag': 5, 'payload': b'\x04\x02hi'}
    assert spec.decode('Any', spec.encode('Any', anything)) == anything


def test_numeric_enums():
    spec = tessel.compile_files(PEERTEST, 'uper', numeric_enums=True) if os.path.exists(PEERTEST) else None
    if spec is None:
        pytest.skip('no peertest.asn')
    assert spec.decode('Color', spec.encode('Color', 7)) == 7


# Python objects of the wrong type: an EncodeError naming the component,
# never a crash.
@pytest.mark.parametrize('change,location,message', [
    ({'id': 'x'}, ['Record', 'id'], 'Expected data of type int'),
    ({'id': 2.5}, ['Record', 'id'], 'Expected data of type int'),
    ({'flag': 1}, ['Record', 'flag'], 'Expected data of type bool'),
    ({'nothing': 0}, ['Record', 'nothing'], 'Expected None'),
    ({'name': b'abc'}, ['Record', 'name'], 'Expected data of type str'),
    ({'data': 'abc'}, ['Record', 'data'], 'Expected data of type bytes'),
    ({'bits': (b'\x00', 9)}, ['Record', 'bits'], 'bit'),
    ({'bits': b'\x00'}, ['Record', 'bits'], 'tuple'),
    ({'color': 'purple'}, ['Record', 'color'], 'enumeration'),
    ({'ratio': 'x'}, ['Record', 'ratio'], 'float'),
    ({'ratio': 10 ** 400}, ['Record', 'ratio'], 'too large'),
    ({'oid': '1..2'}, ['Record', 'oid'], 'dotted'),
    ({'oid': 12}, ['Record', 'oid'], 'str'),
    ({'shapes': [('circle', 1), ('square', 2)]}, ['Record', 'shapes', '1'], 'choice'),
    ({'shapes': [('rect', {'w': 1})]}, ['Record', 'shapes', '0', 'rect'], "member 'h' not found"),
    ({'shapes': ('circle', 1)}, ['Record', 'shapes', '0'], 'tuple'),
    ({'tags': 'ab'}, ['Record', 'tags'], 'list'),
    ({'name': '\ud800'}, ['Record', 'name'], 'UTF-8'),
])
def test_wrong_python_types(peer, change, location, message):
    with pytest.raises(tessel.EncodeError) as e:
        peer['uper'].encode('Record', dict(RECORD, **change))
    assert e.value.location == location
    assert message in str(e.value)
    assert str(e.value).startswith('.'.join(location) + ': ')


def test_missing_member_and_not_a_dict(peer):
    value = dict(RECORD)
    del value['id']
    with pytest.raises(tessel.EncodeError, match="Sequence member 'id' not found"):
        peer['ber'].encode('Record', value)
    with pytest.raises(tessel.EncodeError, match='dict'):
        peer['ber'].encode('Record', [1, 2])


def test_encoder_errors_name_the_component(peer):
    # Out of its range: the encoder's own error, with the path to it.
    with pytest.raises(tessel.EncodeError) as e:
        peer['uper'].encode('Record', dict(RECORD, shapes=[('circle', 5000)]))
    assert e.value.path.startswith('/shapes/0/circle')


def test_check_constraints(peer):
    bad = dict(RECORD, name='x' * 40)
    with pytest.raises(tessel.ConstraintsError) as e:
        peer['ber'].encode('Record', bad, check_constraints=True)
    assert e.value.location == ['Record', 'name']
    assert str(e.value) == 'Record.name: Expected between 1 and 32 characters, but got 40.'
    with pytest.raises(tessel.ConstraintsError, match='Expected an integer between 0 and 65535, but got 70000'):
        peer['der'].encode('Record', dict(RECORD, id=70000), check_constraints=True)
    encoded = peer['ber'].encode('Record', bad)  # BER writes it when not asked to check
    assert peer['ber'].decode('Record', encoded)['name'] == 'x' * 40
    with pytest.raises(tessel.ConstraintsError):
        peer['ber'].decode('Record', encoded, check_constraints=True)
    with pytest.raises(tessel.ConstraintsError):
        peer['ber'].types['Record'].check_constraints(bad)
    peer['ber'].types['Record'].check_constraints(RECORD)


def cut_inside(encoded):
    """The first half of a BER encoding, its outer length made to fit."""
    half = encoded[:len(encoded) // 2]
    return half[:1] + bytes([len(half) - 2]) + half[2:]


# Broken encodings and the component that decoding stops in.
@pytest.mark.parametrize('codec,unit,breaks,where', [
    ('uper', 'bit', lambda e: e[:len(e) // 2], '/'),
    ('per', 'bit', lambda e: e[:len(e) // 2], '/'),
    ('oer', 'octet', lambda e: e[:len(e) // 2], '/'),
    ('ber', 'octet', cut_inside, '/'),
    ('der', 'octet', cut_inside, '/'),
    ('jer', 'octet', lambda e: e.replace(b'"circle":500', b'"circle":"x"'), '/shapes/0/circle'),
    ('xer', 'octet', lambda e: e.replace(b'<circle>500</circle>', b'<circle>x</circle>'), '/shapes/0'),
])
def test_decode_errors_carry_path_and_offset(peer, codec, unit, breaks, where):
    spec = peer[codec]
    broken = breaks(spec.encode('Record', RECORD))
    with pytest.raises(tessel.DecodeError) as e:
        spec.decode('Record', broken)
    err = e.value
    assert err.unit == unit
    assert isinstance(err.offset, int) and 0 < err.offset <= 8 * len(broken)
    assert err.path.startswith(where) and len(err.path) > 1
    assert err.location == [p for p in err.path.split('/') if p]
    assert err.path in str(err) and '{} {}'.format(unit, err.offset) in str(err)


def test_garbage_never_crashes(peer):
    import random
    rng = random.Random(7)
    for codec, spec in peer.items():
        good = spec.encode('Record', RECORD)
        for _ in range(200):
            data = bytearray(good)
            for _ in range(rng.randint(1, 4)):
                data[rng.randrange(len(data))] = rng.randrange(256)
            try:
                spec.decode('Record', bytes(data[:rng.randint(0, len(data))]))
            except tessel.DecodeError:
                pass
    with pytest.raises(tessel.DecodeError):
        peer['ber'].decode('Record', 12)


def test_compile_errors_tell_where():
    with pytest.raises(tessel.CompileError) as e:
        tessel.compile_string('A DEFINITIONS ::= BEGIN\nT ::= SEQUENCE { a INTEGER\nEND\n')
    assert (e.value.filename, e.value.line, e.value.column) == ('<string>', 3, 1)
    with pytest.raises(tessel.CompileError) as e:
        tessel.compile_string('A DEFINITIONS ::= BEGIN\nT ::= SEQUENCE { a Foo }\nEND\n')
    assert e.value.line == 2 and 'Foo' in str(e.value)
    with pytest.raises(tessel.CompileError, match="Unsupported codec 'gser'"):
        tessel.compile_string(SMALL, 'gser')
    with pytest.raises(FileNotFoundError):
        tessel.compile_files('/nonexistent.asn')


def test_load_meta(peer, tmp_path):
    meta = os.path.join(SHARED, 'peers', 'examples', 'peertest.meta')
    with open(meta, 'rb') as f:
        spec = tessel.load_meta(f.read(), 'uper')
    assert spec.decode('Record', peer['uper'].encode('Record', RECORD)) == RECORD
    with open(meta, 'rb') as f:
        assert sorted(tessel.load_meta(bytearray(f.read())).types) == ['Color', 'Record', 'Shape']
    with pytest.raises(tessel.CompileError):
        tessel.load_meta(b'\x01\x02\x03', 'uper')


def test_decode_length(peer):
    ber = peer['ber']
    encoded = ber.encode('Record', RECORD)
    assert ber.decode_length(encoded[:2]) == len(encoded)
    assert ber.decode_length(encoded[:1]) is None
    cer = peer['cer'].encode('Record', RECORD)  # indefinite lengths
    assert peer['cer'].decode_length(cer) == len(cer)
    with pytest.raises(tessel.DecodeError):
        peer['uper'].decode_length(encoded)


def walk(fields):
    for f in fields:
        yield f
        yield from walk(f['fields'])


def test_dump_is_the_tree_of_fields(peer):
    spec = peer['uper']
    encoded = spec.encode('Record', RECORD)
    dump = spec.dump('Record', encoded)
    assert dump['unit'] == 'bit' and dump['used'] == len(encoded) and dump['error'] is None
    (top,) = [f for f in dump['fields'] if f['kind'] == 'field']
    assert top['type'].startswith('Record') and (top['start'], top['end']) == (0, dump['end'])
    by_name = {f['name']: f for f in walk(dump['fields']) if f['kind'] == 'field'}
    assert (by_name['id']['value'], by_name['id']['shown']) == (1234, '1234')
    assert (by_name['name']['value'], by_name['name']['shown']) == ('hello world', '"hello world"')
    assert by_name['bits']['value'] == RECORD['bits'] and by_name['shapes']['value'] is None
    assert by_name['circle']['start'] < by_name['circle']['end'] <= by_name['shapes']['end']
    for f in walk(dump['fields']):
        for c in f['fields']:
            assert f['start'] <= c['start'] <= c['end'] <= f['end']
    assert any(f['event'] == 'CHOICE_INDEX' for f in walk(dump['fields']))
    # A failed decode shows the fields read up to the failure.
    cut = spec.dump('Record', encoded[:20])
    assert cut['error'] and cut['fields']


def test_dump_html_is_one_page(peer):
    page = peer['der'].dump_html('Record', peer['der'].encode('Record', RECORD))
    assert page.startswith('<!DOCTYPE html>') and 'hello world' in page and '<script' in page
    failed = peer['der'].dump_html('Record', b'\x30\x05\x80')
    assert 'id="error"' in failed


def test_threads_share_one_specification(peer):
    spec = peer['uper']
    values = [dict(RECORD, id=i, name='n{}'.format(i), shapes=[('circle', i % 1000)]) for i in range(64)]
    expected = [spec.encode('Record', v) for v in values]
    failures = []

    def work(k):
        for round_ in range(50):
            for i in range(k, len(values), 8):
                encoded = spec.encode('Record', values[i])
                if encoded != expected[i] or spec.decode('Record', encoded) != values[i]:
                    failures.append((k, round_, i))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_objects_that_hold_themselves():
    spec = tessel.compile_string('R DEFINITIONS AUTOMATIC TAGS ::= BEGIN '
                                 'Node ::= SEQUENCE { v INTEGER, next Node OPTIONAL } '
                                 'Tree ::= SEQUENCE OF Tree END', 'ber')
    node = {'v': 1}
    node['next'] = node
    with pytest.raises(tessel.EncodeError, match='nests deeper'):
        spec.encode('Node', node)
    tree = []
    tree.append(tree)
    with pytest.raises(tessel.EncodeError, match='nests deeper'):
        spec.encode('Tree', tree)
    chain = {'v': 0}
    for i in range(1, 50):
        chain = {'v': i, 'next': chain}
    assert spec.decode('Node', spec.encode('Node', chain)) == chain


OPEN_TYPES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'fixtures', 'open',
                          'OpenTypes.asn')


# Vectors of tests/fixtures/open/OpenTypes.vectors: an open type that the
# object set resolves is the value of its type; a CONTAINING string is its
# octets (as asn1tools gives it), and either form encodes.
@pytest.mark.parametrize('codec,type_name,value,octets,alternative', [
    ('uper', 'Message', {'id': 3, 'value': {'x': 10, 'y': 20}}, '010303850a00', None),
    ('der', 'Message', {'id': 3, 'value': {'x': 10, 'y': 20}}, '300d800103a108300680010a810114', None),
    ('der', 'Message', {'id': 2, 'value': True}, '3008800102a1030101ff', None),
    ('uper', 'ExtMessage', {'id': 4, 'value': 'abcdefgh'}, '010408f87163c997367d00', None),
    ('uper', 'OctetPoint', b'\x80\x81\x00', '03808100', {'x': 1, 'y': 2}),
    ('der', 'BitInteger', (b'\x02\x01\x05', 24), '030400020105', 5),
])
def test_open_types_and_containing(codec, type_name, value, octets, alternative):
    spec = tessel.compile_files(OPEN_TYPES, codec)
    assert spec.decode(type_name, bytes.fromhex(octets)) == value
    assert spec.encode(type_name, value).hex() == octets
    if alternative is not None:
        assert spec.encode(type_name, alternative).hex() == octets


def test_values_of_a_later_version():
    # An alternative, enumerator or component the reader's version lacks:
    # asn1tools' forms, (None, None) and None, or left out.
    later = tessel.compile_string('M DEFINITIONS AUTOMATIC TAGS ::= BEGIN C ::= CHOICE { a INTEGER, ..., b BOOLEAN } '
                                  'E ::= ENUMERATED { x, ..., y } S ::= SEQUENCE { a INTEGER, ..., b BOOLEAN OPTIONAL } END',
                                  'oer')
    earlier = tessel.compile_string('M DEFINITIONS AUTOMATIC TAGS ::= BEGIN C ::= CHOICE { a INTEGER, ... } '
                                    'E ::= ENUMERATED { x, ... } S ::= SEQUENCE { a INTEGER, ... } END', 'oer')
    assert earlier.decode('E', later.encode('E', 'y')) is None
    assert earlier.decode('S', later.encode('S', {'a': 1, 'b': True})) == {'a': 1}
    uper_later = tessel.compile_string('M DEFINITIONS AUTOMATIC TAGS ::= BEGIN C ::= CHOICE { a INTEGER, ..., '
                                       'b BOOLEAN } END', 'uper')
    uper_earlier = tessel.compile_string('M DEFINITIONS AUTOMATIC TAGS ::= BEGIN C ::= CHOICE { a INTEGER, ... } END',
                                         'uper')
    assert uper_earlier.decode('C', uper_later.encode('C', ('b', True))) == (None, None)


def test_python_code_that_changes_the_value_while_it_converts(small):
    # A tzinfo whose utcoffset() empties the dict being encoded: the
    # conversion holds what it reads, and ends in a value or an exception.
    value = {}

    class Meddling(datetime.tzinfo):
        def utcoffset(self, dt):
            value.clear()
            return datetime.timedelta(0)

    value.update(g=datetime.datetime(2024, 1, 1, tzinfo=Meddling()), n=1, s='a', r=1.0)
    with pytest.raises(tessel.EncodeError, match="member 'n' not found"):
        small['ber'].encode('T', value)
