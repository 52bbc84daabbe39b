// A module page whose entry fails while it loads.
throw new Error("the entry failed on purpose");
