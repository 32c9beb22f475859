"""Small source trees for the checks' own tests."""
import pathlib


def write_tree(root, files):
    """Writes each {relative path: text} below root, making folders."""
    for name, text in files.items():
        path = pathlib.Path(root) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
