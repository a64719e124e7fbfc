"""The type stub vantrel.pyi against the module: the same public names, the same parameters (names,
order, keyword-only ones, defaults), and types that a strict type checker uses."""
import ast
import os
import pathlib
import subprocess
import sys

import pytest

import vantrel

STUB = pathlib.Path(__file__).resolve().parents[1] / "vantrel.pyi"


def stub_tree():
    return ast.parse(STUB.read_text(encoding="utf-8"))


def stub_names():
    """Top-level names of the stub, without the stub's own helpers (a leading underscore)."""
    names = set()
    for node in stub_tree().body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(t.id for t in node.targets)
    return {n for n in names if not n.startswith("_") or n == "__version__"}


def parameters(args):
    """(name, keyword-only, default) of each parameter of an ast.arguments; a default that is
    not a literal (...) is "any"."""
    def default(node):
        if node is None:
            return None
        try:
            return ("=", ast.literal_eval(node))
        except ValueError:
            return "any"
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
    return ([(a.arg, False, default(d)) for a, d in zip(positional, defaults)] +
            [(a.arg, True, default(d)) for a, d in zip(args.kwonlyargs, args.kw_defaults)])


def runtime_parameters(function):
    """The parameters of a pybind11 function from the signature its docstring starts with."""
    line = function.__doc__.splitlines()[0]
    assert line.startswith(function.__name__ + "(")
    signature = line[len(function.__name__):].rsplit(" -> ", 1)[0]
    return parameters(ast.parse(f"def f{signature}: pass").body[0].args)


def test_the_stub_names_what_the_module_has():
    public = {n for n in dir(vantrel) if not n.startswith("_")} | {"__version__"}
    assert stub_names() == public


def test_each_function_of_the_stub_has_the_module_parameters():
    overloads = {}
    for node in stub_tree().body:
        if isinstance(node, ast.FunctionDef):
            overloads.setdefault(node.name, []).append(parameters(node.args))
    for name, forms in overloads.items():
        runtime = runtime_parameters(getattr(vantrel, name))
        for form in forms:
            assert [p[0] for p in form] == [p[0] for p in runtime], name
            for (param, kw_only, default), (_, runtime_kw_only, runtime_default) in zip(form,
                                                                                        runtime):
                # An overload may make a parameter keyword-only, never one the module has so.
                assert kw_only or not runtime_kw_only, (name, param)
                # A default the stub states is the module's; an overload may leave one out.
                if isinstance(default, tuple):
                    assert default == runtime_default, (name, param)


TYPED = '''
import io
import vantrel

cipher: str = vantrel.encrypt("x", "k")
plains: list[str | None] = vantrel.decrypt_many([cipher, None, b"\\0" * 16], ["k", "j"])
reasons = vantrel.decrypt_many([cipher], "k", errors="return")
for value in reasons:
    if isinstance(value, vantrel.VantrelError):
        print(hex(value.number), value.description, value.index)
summary = vantrel.decrypt_csv(io.BytesIO(b"x\\n"), io.BytesIO(), ["x", 2], "k", format="text")
opened: list[int] = summary["columns"][0]["opened"]
record: int = summary["failures"][0]["record"]
'''
WRONG = '''
import vantrel
vantrel.decrypt_many(["c"], 3)
vantrel.decrypt_csv("a", "b", "x", "k", on_error="skip")
text: str = vantrel.decrypt_many(["c"], "k", errors="return")[0]
'''


def test_a_strict_type_checker_uses_the_stub(tmp_path):
    pytest.importorskip("mypy", reason="mypy is not installed (python3-mypy)")
    (tmp_path / "typed.py").write_text(TYPED)
    (tmp_path / "wrong.py").write_text(WRONG)
    # The stub as installed, a stub-only package, and nothing from this folder's build.
    (tmp_path / "stubs" / "vantrel-stubs").mkdir(parents=True)
    (tmp_path / "stubs" / "vantrel-stubs" / "__init__.pyi").write_text(STUB.read_text())
    env = dict(os.environ, MYPYPATH="", PYTHONPATH=str(tmp_path / "stubs"))
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           "typed.py", "wrong.py"], cwd=tmp_path, env=env, capture_output=True,
                          text=True)
    errors = [line for line in done.stdout.splitlines() if ": error:" in line]
    assert [e.split(":")[:2] for e in errors] == [["wrong.py", "3"], ["wrong.py", "4"],
                                                  ["wrong.py", "5"]], done.stdout
