"""Keeps bindings/python/vorel.py in step with vorel_c.h: every function the
header declares is in vorel.FUNCTIONS, with the ctypes types of its C
result and arguments, and vorel.py declares nothing else. Fails naming each
function missing, left over or of other types.

    header_test.py VOREL_C_H VOREL_PY
"""
import ast
import re
import sys

header_path, binding_path = sys.argv[1], sys.argv[2]

# The C types of the header, spelled as it spells them, and the ctypes type
# vorel.py must give each, as written there. Compared as written, not as
# objects: ctypes makes c_int64 the same type as c_long where long has 64
# bits, and a long declared as a 64-bit integer would go unseen here yet
# break a Windows host.
C_TYPES = {
    "void": "None",
    "VorelDataBase*": "DataBase",
    "VorelTable*": "Table",
    "const char*": "c_char_p",
    "char*": "Buffer",
    "int": "c_int",
    "short": "c_short",
    "long": "c_long",
    "unsigned long": "c_ulong",
    "float": "c_float",
    "double": "c_double",
    "VorelInt64": "c_int64",
    "int*": "POINTER(c_int)",
    "short*": "POINTER(c_short)",
    "long*": "POINTER(c_long)",
    "float*": "POINTER(c_float)",
    "double*": "POINTER(c_double)",
    "VorelInt64*": "POINTER(c_int64)",
    "struct tm*": "POINTER(Tm)",
    "const struct tm*": "POINTER(Tm)",
    "VorelEvents*": "Events",
    "const char* const*": "POINTER(c_char_p)",
    "VorelEventHandler": "EventHandler",
    # The service manager's line callback and its context.
    "VorelProgress": "Progress",
    "void*": "c_void_p",
}

faults = []


def ctype_of(spelling, where):
    """The ctypes type of a C type as the header spells it."""
    spelling = re.sub(r"\s*\*", "*", " ".join(spelling.split()))
    if spelling not in C_TYPES:
        faults.append("%s: the C type %r has no ctypes type in this test (add it here and to vorel.py)"
                      % (where, spelling))
        return "?"
    return C_TYPES[spelling]


def bound_functions(path):
    """vorel.py's FUNCTIONS, each type as its source text."""
    with open(path, encoding="utf-8") as binding_file:
        module = ast.parse(binding_file.read())
    for statement in module.body:
        if (isinstance(statement, ast.Assign) and len(statement.targets) == 1
                and getattr(statement.targets[0], "id", None) == "FUNCTIONS"):
            bound = {}
            for key, value in zip(statement.value.keys, statement.value.values):
                result, arguments = value.elts
                bound[key.value] = (ast.unparse(result), [ast.unparse(a) for a in arguments.elts])
            return bound
    faults.append("%s has no FUNCTIONS table" % path)
    return {}


with open(header_path, encoding="utf-8") as header_file:
    text = re.sub(r"/\*.*?\*/", " ", header_file.read(), flags=re.S)
declared = {}
exported = re.findall(r"(?m)^VOREL_API\b", text)
pattern = r"(?m)^VOREL_API\s+([^;(#]+?)\s*\bVOREL_CALL\s+(\w+)\s*\(([^)]*)\)\s*;"
for result, name, arguments in re.findall(pattern, text):
    arguments = " ".join(arguments.split())
    types = []
    if arguments != "void":
        for index, argument in enumerate(arguments.split(",")):
            # The argument's name is the last word; what comes before it, its type.
            spelling = re.sub(r"\s*\b\w+\s*$", "", argument.strip())
            types.append(ctype_of(spelling, "%s, argument %d" % (name, index + 1)))
    declared[name] = (ctype_of(result, name + ", result"), types)
if len(declared) != len(exported):
    faults.append("%s declares %d functions, of which %d could be read: a declaration of another form"
                  % (header_path, len(exported), len(declared)))

bound = bound_functions(binding_path)
for name, (result, arguments) in declared.items():
    if name not in bound:
        faults.append("%s: in vorel_c.h, missing from vorel.py" % name)
        continue
    bound_result, bound_arguments = bound[name]
    if bound_result != result:
        faults.append("%s: vorel.py gives the result as %s, vorel_c.h needs %s" % (name, bound_result, result))
    if bound_arguments != arguments:
        faults.append("%s: vorel.py gives the arguments as (%s), vorel_c.h needs (%s)"
                      % (name, ", ".join(bound_arguments), ", ".join(arguments)))
for name in bound:
    if name not in declared:
        faults.append("%s: in vorel.py, not declared by vorel_c.h" % name)

if faults:
    print("vorel.py is not in step with vorel_c.h:", file=sys.stderr)
    for fault in faults:
        print("  " + fault, file=sys.stderr)
    sys.exit(1)
print("vorel.py declares the %d functions of vorel_c.h with their types" % len(declared))
