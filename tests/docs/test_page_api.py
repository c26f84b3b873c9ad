#!/usr/bin/env python3
"""docs/page-api.md against the code: every route the handlers match, every page
function and every member of the page modules has its heading in the reference, and
every heading the reference gives names something the code has.

Routes are read from the handlers' sources: the rows of the route tables (the
`*_routes.h` of each handler folder), the `path == "..."` tests of handlers that route
by hand and the service relay's prefixes. Module
members are read from what the modules set on their objects."""
import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HANDLERS = os.path.join(ROOT, "src", "handlers")
MODULES = os.path.join(ROOT, "src", "render", "modules")
REFERENCE = os.path.join(ROOT, "docs", "page-api.md")


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


def sources(folder, ending):
    for base, _, names in os.walk(folder):
        for name in sorted(names):
            if name.endswith(ending):
                path = os.path.join(base, name)
                with open(path, encoding="utf-8") as f:
                    yield os.path.relpath(path, ROOT), f.read()


def route_tables():
    """{table function name: the paths of its rows, in their order}."""
    tables = {}
    for path, text in sources(HANDLERS, "_routes.h"):
        for name, rows in re.findall(r"RouteTable<\w+(?:::\w+)?>&\s+(\w+)\(\)\s*\{.*?kRoutes\s*=\s*\{(.*?)\n\s*\};",
                                     text, re.S):
            tables[name] = re.findall(r'^\s*\{"([^"]+)",', rows, re.M)
    return tables


def table_routes():
    """The paths of the "korvel/" routes, in the order DbHandler serves its tables."""
    text = read("src", "handlers", "db", "db_handler.cpp")
    names = re.findall(r"\bAddRoutes\((\w+)\(\)", text)
    if not names:
        raise AssertionError("src/handlers/db/db_handler.cpp: the route tables DbHandler serves were not found")
    tables = route_tables()
    return [path for name in names for path in tables[name]]


def matched_routes():
    """Paths the other handlers compare the request's path with; prefix routes end in "/"
    or are named by the service relay's constants."""
    routes = set()
    for path, text in sources(HANDLERS, ".cpp"):
        routes.update(re.findall(r'\bpath\s*==\s*"([^"]+)"', text))
    for path, text in sources(HANDLERS, ".h"):
        routes.update(re.findall(r'constexpr const char\*\s+kService\w+(?:Prefix|Path)\s*=\s*"([^"]+)"', text))
    return routes


def code_routes():
    return {path for paths in route_tables().values() for path in paths} | matched_routes()


def page_functions():
    names = set(re.findall(r'js_\w+_function\s*=\s*"(\w+)"', read("src", "router", "router_config.h")))
    names.update(re.findall(r'js_require_function\s*=\s*"(\w+)"', read("src", "render", "module_loader.h")))
    return names


def module_members():
    """{object: set of members}: the node-sqlite3 module, its Database and Statement
    objects, and the korvel module; every module also carries the loader's "version"."""
    sqlite = read("src", "render", "modules", "sqlite", "sqlite_module.cpp")
    database = read("src", "render", "modules", "sqlite", "database_object.cpp")
    statement = read("src", "render", "modules", "sqlite", "statement_object.cpp")
    korvel = read("src", "render", "modules", "korvel", "korvel_module.cpp")
    set_on_object = r'SetProperty\(ctx, object, "(\w+)"'
    members = {
        "sqlite3": set(re.findall(set_on_object, sqlite)) | set(re.findall(r'\{"(OPEN_\w+)", SQLITE_', sqlite)),
        "database": set(re.findall(set_on_object, database)) | set(re.findall(r'\{"(\w+)", [A-Z]\w*\}', database)),
        "statement": set(re.findall(r'\bk\w+\{"(\w+)", [A-Z]\w*\}', statement)),
        "korvel": set(re.findall(set_on_object, korvel)),
    }
    if 'SetProperty(ctx, object, "version"' in read("src", "render", "module_loader.cpp"):
        members["sqlite3"].add("version")
        members["korvel"].add("version")
    names = set(re.findall(r'kRenderModule\{"([^"]+)"', "".join(t for _, t in sources(MODULES, ".h"))))
    return names, members


def reference_headings():
    with open(REFERENCE, encoding="utf-8") as f:
        return [line for line in f if line.startswith("#")]


def documented_routes(headings):
    """Route headings: "### `route`"; a prefix route is written "`prefix<parameter>`"."""
    routes = set()
    for line in headings:
        m = re.match(r"###\s+`([^`]+)`\s*$", line)
        if m and "/" in m.group(1) and "(" not in m.group(1):
            routes.add(re.sub(r"<[^>]*>$", "", m.group(1)))
    return routes


def documented_members(headings):
    members = {}
    for line in headings:
        if not line.startswith("### "):
            continue
        for obj, name in re.findall(r"`(sqlite3|database|statement|korvel)\.(\w+)", line):
            members.setdefault(obj, set()).add(name)
    return members


class PageApiReference(unittest.TestCase):
    def setUp(self):
        self.headings = reference_headings()

    def test_the_code_tables_are_read(self):
        # A changed table layout must fail here, not pass with nothing read.
        routes = table_routes()
        self.assertIn("korvel/database/get", routes)
        self.assertGreater(len(routes), 15)
        tables = route_tables()
        self.assertGreaterEqual(len(tables), 7)
        code = code_routes()
        for route in ("app/productname", "mainbench/state", "simplehttp/http.get", "#/service/handle/"):
            self.assertIn(route, code)
        names, members = module_members()
        self.assertEqual(names, {"node-sqlite3", "korvel"})
        self.assertIn("Database", members["sqlite3"])
        self.assertIn("prepare", members["database"])
        self.assertIn("finalize", members["statement"])
        self.assertIn("dumpAsync", members["korvel"])

    def test_every_route_of_the_code_is_in_the_reference_and_no_other(self):
        code = code_routes()
        documented = documented_routes(self.headings)
        self.assertEqual(sorted(code - documented), [], "routes the handlers match but docs/page-api.md lacks")
        self.assertEqual(sorted(documented - code), [], "routes in docs/page-api.md that no handler matches")

    def test_the_korvel_routes_keep_the_table_order(self):
        documented = [re.match(r"###\s+`([^`]+)`", h).group(1) for h in self.headings
                      if re.match(r"###\s+`korvel/[^`]+`\s*$", h)]
        self.assertEqual(documented, table_routes())

    def test_page_functions_and_module_members(self):
        text = "".join(self.headings)
        for name in page_functions():
            self.assertRegex(text, r"###\s+`%s\(" % name, "page function without its heading")
        names, members = module_members()
        for name in names:
            self.assertIn("## The %s module" % name, text)
        documented = documented_members(self.headings)
        for obj in members:
            self.assertEqual(sorted(members[obj] - documented.get(obj, set())), [],
                             "members of %s the code sets but docs/page-api.md lacks" % obj)
            self.assertEqual(sorted(documented.get(obj, set()) - members[obj]), [],
                             "members of %s in docs/page-api.md that the code does not set" % obj)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:])
