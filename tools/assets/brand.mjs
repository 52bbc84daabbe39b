// The header logo (a letter mark in a hexagon) and the payload of the donation card's QR
// picture. The payload is a plain thank-you text: the picture names no account or address.
export const LOGO_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 674 766" width="674" height="766">' +
  '<path fill="#2563eb" d="M337 0 674 191v384L337 766 0 575V191z"/>' +
  '<path fill="#111113" d="M337 120 570 253v260L337 646 104 513V253z"/>' +
  '<path fill="#3b82f6" d="M220 300h234v60H280v46h150v60H280v100h-60z"/></svg>\n';

export const DONATION_PAYLOAD = "Corvessa - thank you for supporting the project";
