// Phone answers: teams join the room on their phones and answer there.
export { init, initRoomWindow } from './room';
