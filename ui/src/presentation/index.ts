// The presentation: the flow of a quiz night, then its results.
import './flow/index';
import './results/index';
