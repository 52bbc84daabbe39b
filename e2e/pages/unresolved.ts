// A module page that cannot be bundled: it imports a module that does not exist.
import "./no-such-module";
