// What the bench app's scripts share besides the kit: each script puts its object on
// the window for the next, and the pages look their form fields up by id or selector
// without casts, so a lookup is taken as giving an input (the widest of the elements
// the pages touch).
declare var Ledger: any;
declare var Sources: any;
declare var Package: any;

interface Window {
  Ledger: any;
  Sources: any;
  Package: any;
}

interface Document {
  getElementById(elementId: string): HTMLInputElement | null;
}

interface ParentNode {
  querySelector(selectors: string): HTMLInputElement | null;
  querySelectorAll(selectors: string): NodeListOf<HTMLInputElement>;
}
