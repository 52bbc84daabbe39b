export { LedCalibrationDialog, type LedCalibrationDialogProps } from "./LedCalibrationDialog";
export { assignSlot, clampSlot, isTestableSlot, slotFromField, stepSlot, type Assignment, type TestSlot } from "./slotTable";
export { keyName, useCalibration, type Calibration, type CalibrationOperations, type CalibrationState } from "./useCalibration";
