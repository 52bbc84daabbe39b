// What the F75 and the K1 share: their reports and the identity probe that tells them apart.
export { probeKeyboardIdentity, type IdentityProbeOptions } from "./identityProbe";
export {
  FRAME_HEADER,
  IDENTITY_HEADER,
  K1F75_HEADER_BYTES,
  K1F75_REPORT_BYTES,
  K1F75_REPORT_ID,
  featureReport,
  frameReport,
  identityRequest,
  parseIdentityReply,
  withoutReportId,
} from "./reports";
